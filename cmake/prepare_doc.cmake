# Copies a documentation file into the build, for installing:
#   cmake -DINPUT=file -DOUTPUT=file [-DVERSION=x.y.z] [-DGZIP=gzip] -P prepare_doc.cmake
# With VERSION, the file is a manual page whose title line (.TH) names the
# package as "Sorvel <version>": that version becomes VERSION. With GZIP, the
# output is compressed with `gzip -9n` (best compression, and neither name nor
# time stamp, so that the same page always gives the same bytes).
file(READ "${INPUT}" text)
if(DEFINED VERSION)
  string(FIND "${text}" "\n" end_of_title)
  string(SUBSTRING "${text}" 0 ${end_of_title} title)
  if(NOT title MATCHES "^\\.TH .*\"Sorvel [^\"]*\"")
    message(FATAL_ERROR "${INPUT}: the title line names no \"Sorvel <version>\": ${title}")
  endif()
  string(REGEX REPLACE "\"Sorvel [^\"]*\"" "\"Sorvel ${VERSION}\"" new_title "${title}")
  string(SUBSTRING "${text}" ${end_of_title} -1 rest)
  set(text "${new_title}${rest}")
endif()
if(DEFINED GZIP)
  file(WRITE "${OUTPUT}.plain" "${text}")
  execute_process(COMMAND "${GZIP}" -9nc INPUT_FILE "${OUTPUT}.plain" OUTPUT_FILE "${OUTPUT}"
                  RESULT_VARIABLE status)
  file(REMOVE "${OUTPUT}.plain")
  if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${GZIP} failed on ${INPUT}: ${status}")
  endif()
else()
  file(WRITE "${OUTPUT}" "${text}")
endif()
