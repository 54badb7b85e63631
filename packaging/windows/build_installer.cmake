# Builds the Windows installer (cmake -P). The settings file that the build writes gives every
# value; -D on the command line overrides any of them (the tests build a later version, signed):
#
#   SETTINGS      the build's settings file (required)
#   OUTPUT        the installer to write
#   VERSION       major.minor.patch
#   BOOTSTRAPPER_URL, BOOTSTRAPPER_SIGNER
#                 where the runtime's bootstrapper is fetched, and who must have signed it
#   CERTIFICATE, KEY
#                 the signing certificate and its key; when both are empty here, the environment
#                 variables LUMIVAR_SIGNING_CERTIFICATE and LUMIVAR_SIGNING_KEY are read
#
# The program is copied into a staging folder beside the installer and signed there, so the
# build's own lumivar.exe stays as the linker made it; the uninstaller, as the installer carries
# it, is written there too, and THIRD-PARTY-NOTICES, made from the program's link (the linker's map
# and the headers its objects were compiled from), which the installer puts beside the program.
# SHA256SUMS beside the installer names the installer; SHA256SUMS in the staging folder names the
# program, the uninstaller and the notices.
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})
include(${SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
lumivar_source_date_epoch(${SOURCE_DIR})

if(NOT CERTIFICATE AND NOT KEY)
  set(CERTIFICATE "$ENV{LUMIVAR_SIGNING_CERTIFICATE}")
  set(KEY "$ENV{LUMIVAR_SIGNING_KEY}")
endif()
if(CERTIFICATE AND NOT KEY OR KEY AND NOT CERTIFICATE)
  message(FATAL_ERROR "signing needs both a certificate and its key (certificate: '${CERTIFICATE}', key: '${KEY}')")
endif()

get_filename_component(output_name ${OUTPUT} NAME)
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
set(stage ${output_dir}/${output_name}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY_FILE ${EXE} ${stage}/${EXE_NAME})
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/packaging/notices.py --map ${LINK_MAP} --build ${BUILD_DIR}
    --source ${SOURCE_DIR} --program "${PRODUCT_NAME} for Windows (${EXE_NAME})"
    --output ${stage}/THIRD-PARTY-NOTICES
  COMMAND_ERROR_IS_FATAL ANY)

set(defines
  -DPRODUCT_NAME=${PRODUCT_NAME}
  -DVERSION=${VERSION}
  -DDESCRIPTION=${DESCRIPTION}
  -DBUNDLE_ID=${BUNDLE_ID}
  -DEXE_NAME=${EXE_NAME}
  -DEXE=${stage}/${EXE_NAME}
  -DICON=${ICON}
  -DOUTPUT=${OUTPUT}
  -DBOOTSTRAPPER_URL=${BOOTSTRAPPER_URL}
  -DBOOTSTRAPPER_SIGNER=${BOOTSTRAPPER_SIGNER}
  -DNOTICES=${stage}/THIRD-PARTY-NOTICES
  -DUNINSTALLER_COPY=${stage}/uninstall.exe
  "-DCOPY_COMMAND=\"${CMAKE_COMMAND}\" -E copy")

if(CERTIFICATE)
  foreach(file IN ITEMS "${CERTIFICATE}" "${KEY}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "signing: no such file: ${file}")
    endif()
  endforeach()
  execute_process(COMMAND sh ${SIGN_SCRIPT} ${CERTIFICATE} ${KEY} ${PRODUCT_NAME} ${stage}/${EXE_NAME}
    COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND defines "-DSIGN_COMMAND=sh \"${SIGN_SCRIPT}\" \"${CERTIFICATE}\" \"${KEY}\" \"${PRODUCT_NAME}\"")
endif()

file(REMOVE ${OUTPUT})
execute_process(COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 ${defines} ${NSI}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "makensis failed (${result})")
endif()

if(NOT EXISTS ${stage}/uninstall.exe)
  message(FATAL_ERROR "makensis wrote no copy of the uninstaller")
endif()

# Writes <folder>/SHA256SUMS for the files of the folder named after it, in the order given.
function(write_checksums folder)
  set(lines "")
  foreach(name IN LISTS ARGN)
    file(SHA256 ${folder}/${name} sum)
    string(APPEND lines "${sum}  ${name}\n")
  endforeach()
  file(WRITE ${folder}/SHA256SUMS "${lines}")
endfunction()
write_checksums(${output_dir} ${output_name})
write_checksums(${stage} ${EXE_NAME} uninstall.exe THIRD-PARTY-NOTICES)

file(SIZE ${OUTPUT} size)
if(CERTIFICATE)
  message(STATUS "${OUTPUT}: ${size} bytes; ${EXE_NAME}, the uninstaller and the installer are signed with ${CERTIFICATE}")
else()
  message(STATUS "${OUTPUT}: ${size} bytes; made unsigned files: ${EXE_NAME}, the uninstaller and the installer carry "
    "no signature (give LUMIVAR_SIGNING_CERTIFICATE and LUMIVAR_SIGNING_KEY to sign them)")
endif()
