# cmake -D BUILD_DIR=… -D CONFIG=… -D STAGE=… -D ARCHIVE=… [-D REPLACE_UPDATE=program]
#       [-D SIGN_TOOL=velmora-cli -D SIGN_KEY=private.pem] -P make_archive.cmake
#
# REPLACE_UPDATE puts another build of UpDate (one built with another release key) in place of
# the installed one. With SIGN_TOOL and SIGN_KEY, the signature text of the archive for the
# release page (between "签名前" and "签名后") is written to ARCHIVE.sig, signed for the version
# of the installed version file.
#
# Installs the build tree into a fresh staging folder and zips what it holds. The entries are the
# installed files in sorted order (no folder entries: the folders follow from the names), with
# their Unix permission bits and UTF-8 names flagged as such, which the names of 皮肤图片 need.
foreach(var BUILD_DIR STAGE ARCHIVE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_archive.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
# A DESTDIR of the caller's environment would move the staging folder elsewhere.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} ${config_args}
  OUTPUT_QUIET
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Installing into ${STAGE} failed (${result})")
endif()

if(REPLACE_UPDATE)
  get_filename_component(replacement_name ${REPLACE_UPDATE} NAME)
  if(NOT replacement_name STREQUAL "UpDate")
    message(FATAL_ERROR "REPLACE_UPDATE must name a program called UpDate")
  endif()
  file(COPY ${REPLACE_UPDATE} DESTINATION ${STAGE})
endif()

file(GLOB_RECURSE files RELATIVE ${STAGE} LIST_DIRECTORIES false ${STAGE}/*)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "Nothing was installed into ${STAGE}")
endif()

# The archive writer reads and flags the names as UTF-8 only under a UTF-8 locale, whatever
# locale the build runs in.
set(partial ${ARCHIVE}.partial)
file(REMOVE ${partial})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
          ${CMAKE_COMMAND} -E tar cf ${partial} --format=zip -- ${files}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${partial})
  message(FATAL_ERROR "Zipping ${STAGE} failed (${result})")
endif()
file(RENAME ${partial} ${ARCHIVE})

file(REMOVE ${ARCHIVE}.sig)
if(SIGN_TOOL AND SIGN_KEY)
  execute_process(
    COMMAND ${SIGN_TOOL} sign --key ${SIGN_KEY} --version-file ${STAGE}/皮肤图片/版本.txt ${ARCHIVE}
    OUTPUT_FILE ${ARCHIVE}.sig.partial
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${ARCHIVE}.sig.partial)
    message(FATAL_ERROR "Signing ${ARCHIVE} failed (${result})")
  endif()
  file(RENAME ${ARCHIVE}.sig.partial ${ARCHIVE}.sig)
endif()
