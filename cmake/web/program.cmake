# What every program linked with Quorvel::program gets in the browser (included from the top-level
# CMakeLists.txt under Emscripten), installed with the package as part of the target, and given
# to pkg-config's users in quorvel.pc: the link options the framework's promises rest on there.
set(QUORVEL_PROGRAM_LINK_OPTIONS
  # SDL_Delay, and SDL's present, hand control to the browser in the middle of a blocking frame
  # loop and resume it afterwards.
  -sASYNCIFY
  # Returning from main or calling exit() ends the runtime, flushes standard output and hands the
  # exit status to the page (Module.onExit).
  -sEXIT_RUNTIME=1
  # The heap grows on demand; a failed allocation returns null instead of aborting, so that a
  # failure is reported as the framework's contracts say (CScreen::CreateBuffer's error line, a
  # failed CImage::Create).
  -sALLOW_MEMORY_GROWTH=1
  -sABORTING_MALLOC=0)
target_link_options(quorvel_program INTERFACE ${QUORVEL_PROGRAM_LINK_OPTIONS})
