# The browser build of quorvel (included from the top-level CMakeLists.txt under Emscripten).
#
# The program links into a page: quorvel.html (from src/shell.html), quorvel.js and
# quorvel.wasm, which every build also copies into QUORVEL_WEB_DIST_DIR. main.cpp is unchanged:
# its blocking frame loop runs as it is because Asyncify lets SDL_Delay, and the yield inside
# SDL's present, hand control back to the browser.

set(QUORVEL_WEB_DIST_DIR "${PROJECT_SOURCE_DIR}/dist/web" CACHE PATH
    "Where every build of the page copies quorvel.html, quorvel.js and quorvel.wasm")
set(quorvel_page_shell "${PROJECT_SOURCE_DIR}/src/shell.html")

# Allocation that reports failure as null, as the framework expects (see the file).
target_sources(quorvel_framework PRIVATE "${PROJECT_SOURCE_DIR}/src/nothrow_new.cpp")

set_target_properties(quorvel PROPERTIES SUFFIX ".html")  # the toolchain's default is .js
target_link_options(quorvel PRIVATE
  # SDL_Delay, and SDL's present, hand control to the browser in the middle of the frame loop
  # and resume it afterwards.
  -sASYNCIFY
  # Returning from main or calling exit() ends the runtime, flushes standard output and hands the
  # exit status to the page (Module.onExit).
  -sEXIT_RUNTIME=1
  # The heap grows on demand; a failed allocation returns null instead of aborting, so that
  # CScreen::CreateBuffer reports it with its own error line.
  -sALLOW_MEMORY_GROWTH=1
  -sABORTING_MALLOC=0
  -sENVIRONMENT=web
  # The page's Close button pushes SDL_QUIT into SDL's queue, as a desktop window's close does.
  -sEXPORTED_FUNCTIONS=_main,_SDL_PushEvent,_malloc,_free
  # emcc 3.1.6 crashes minifying the page in optimised builds.
  -sMINIFY_HTML=0
  "SHELL:--shell-file \"${quorvel_page_shell}\"")
set_property(TARGET quorvel APPEND PROPERTY LINK_DEPENDS "${quorvel_page_shell}")

set(quorvel_page_dir "$<TARGET_FILE_DIR:quorvel>")
add_custom_command(TARGET quorvel POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${QUORVEL_WEB_DIST_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E copy "${quorvel_page_dir}/quorvel.html"
          "${quorvel_page_dir}/quorvel.js" "${quorvel_page_dir}/quorvel.wasm"
          "${QUORVEL_WEB_DIST_DIR}"
  COMMENT "Copying the page into ${QUORVEL_WEB_DIST_DIR}"
  VERBATIM)
