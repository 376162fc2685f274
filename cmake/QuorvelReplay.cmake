# quorvel_add_replay_test(NAME TARGET RECORDING [FRAMES DIR])
#
# Adds a CTest test NAME that runs the program TARGET headless (SDL's offscreen video and dummy
# audio drivers: no display or sound device needed) replaying the recording RECORDING (a path
# relative to the current source directory, or absolute), made with QUORVEL_RECORD=FILE or
# sys.StartRecording. The test passes when every frame the program presents is the recorded one;
# it fails on the first differing frame (the program's status 3 and the line "replay: frame N
# differs from the recording" in the test's output), and on a recording the program refuses
# (status 1). FRAMES DIR (relative to the current binary directory, or absolute) saves every
# replayed frame there as frame-NNNNNN.png.
function(quorvel_add_replay_test name target recording)
  cmake_parse_arguments(ARG "" "FRAMES" "" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quorvel_add_replay_test: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(recording "${recording}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(environment SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "QUORVEL_REPLAY=${recording}")
  if(ARG_FRAMES)
    get_filename_component(frames "${ARG_FRAMES}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    file(MAKE_DIRECTORY "${frames}")
    list(APPEND environment "QUORVEL_REPLAY_FRAMES=${frames}")
  endif()
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
endfunction()
