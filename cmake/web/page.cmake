# The browser build of quorvel (included from the top-level CMakeLists.txt under Emscripten, when
# the program is built).
#
# The program links into a page: quorvel.html (from src/shell.html), quorvel.js and
# quorvel.wasm, which every build also copies into QUORVEL_WEB_DIST_DIR. main.cpp is unchanged:
# its blocking frame loop runs as it is because Asyncify lets SDL_Delay, and the yield inside
# SDL's present, hand control back to the browser.

set(QUORVEL_WEB_DIST_DIR "${PROJECT_SOURCE_DIR}/dist/web" CACHE PATH
    "Where every build of the page copies quorvel.html, quorvel.js and quorvel.wasm")
set(quorvel_page_shell "${PROJECT_SOURCE_DIR}/src/shell.html")

set_target_properties(quorvel PROPERTIES SUFFIX ".html")  # the toolchain's default is .js
# Beside what Quorvel::program brings to every program (cmake/web/program.cmake):
target_link_options(quorvel PRIVATE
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
