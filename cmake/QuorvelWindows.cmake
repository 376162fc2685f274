# Windows: the DLLs a Quorvel program needs beside it, copied there in the build tree, and, where
# the program is built, the folder `cmake --install` leaves: quorvel.exe with every DLL it loads
# that Windows does not ship.
#
#   cmake --install <build> --prefix dist/windows

# SDL2.dll and, for MinGW, the GCC runtime: libstdc++ and the two DLLs it loads itself. None
# with QUORVEL_WINDOWS_STATIC, which links all of them into each program.
set(QUORVEL_RUNTIME_DLLS)
if(NOT QUORVEL_WINDOWS_STATIC)
  set(QUORVEL_RUNTIME_DLLS $<TARGET_FILE:SDL2::SDL2>)
endif()
if(MINGW AND NOT QUORVEL_WINDOWS_STATIC)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" ABSOLUTE)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${dll}: is this a MinGW-w64 toolchain?")
    endif()
    list(APPEND QUORVEL_RUNTIME_DLLS "${path}")
  endforeach()
endif()

# quorvel_copy_runtime_dlls(TARGET): after each link, the runtime DLLs beside TARGET's file, so
# that it runs from the build tree as it does from the installed folder.
function(quorvel_copy_runtime_dlls target)
  if(NOT QUORVEL_RUNTIME_DLLS)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVEL_RUNTIME_DLLS}
            $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

if(TARGET quorvel)
  quorvel_copy_runtime_dlls(quorvel)
  install(TARGETS quorvel RUNTIME DESTINATION .)
  if(QUORVEL_RUNTIME_DLLS)
    install(FILES ${QUORVEL_RUNTIME_DLLS} DESTINATION .)
  endif()
endif()
