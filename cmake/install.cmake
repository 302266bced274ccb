# Install rules. Everything a user of the programs gets is in the component
# "programs", the one the Debian package carries: the two programs, their
# manual pages and, under share/doc/sorvel, the copyright file and the
# changelog. Other components (a library, its headers) stay out of that
# package.
include(GNUInstallDirs)

install(TARGETS Sorvel Sorvel-decode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# Manual pages and the changelog are installed compressed, as Debian ships
# them, wherever gzip is found; the title line of each manual page is given
# the project's version, so that `man Sorvel` names the version installed.
find_program(SORVEL_GZIP gzip)
set(sorvel_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/sorvel)

function(sorvel_prepared_doc input output_name destination with_version)
  set(output ${PROJECT_BINARY_DIR}/doc/${output_name})
  set(gzip_argument)
  if(SORVEL_GZIP)
    string(APPEND output .gz)
    set(gzip_argument -DGZIP=${SORVEL_GZIP})
  endif()
  set(version_argument)
  if(with_version)
    set(version_argument -DVERSION=${PROJECT_VERSION})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} ${version_argument} ${gzip_argument}
            -P ${PROJECT_SOURCE_DIR}/cmake/prepare_doc.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/prepare_doc.cmake
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY sorvel_prepared_docs ${output})
  install(FILES ${output} DESTINATION ${destination} COMPONENT programs)
endfunction()

sorvel_prepared_doc(${PROJECT_SOURCE_DIR}/doc/Sorvel.1 Sorvel.1 ${CMAKE_INSTALL_MANDIR}/man1 ON)
sorvel_prepared_doc(${PROJECT_SOURCE_DIR}/doc/Sorvel-decode.1 Sorvel-decode.1 ${CMAKE_INSTALL_MANDIR}/man1 ON)
sorvel_prepared_doc(${PROJECT_SOURCE_DIR}/packaging/changelog changelog ${sorvel_doc_dir} OFF)
get_property(sorvel_docs GLOBAL PROPERTY sorvel_prepared_docs)
add_custom_target(sorvel_docs ALL DEPENDS ${sorvel_docs})

install(FILES packaging/copyright DESTINATION ${sorvel_doc_dir} COMPONENT programs)
