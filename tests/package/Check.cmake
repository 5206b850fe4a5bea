# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

# Installs the built project into a scratch prefix, then configures, builds and runs the consumer
# project against it, and runs the installed tovlin-arnold command when the build has it, both without
# LD_LIBRARY_PATH: installed programs find the installed libraries by their run paths. Called by CTest with
# BUILD_DIR, SOURCE_DIR and WORK_DIR set.
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/build/consumer)

load_cache(${BUILD_DIR} READ_WITH_PREFIX BUILT_ TOVLINARNOLD_BUILD_TOOLS)
if(BUILT_TOVLINARNOLD_BUILD_TOOLS)
  # The installed command moved to another prefix still starts, and converts its demo scene.
  file(RENAME ${WORK_DIR}/prefix ${WORK_DIR}/moved)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/moved/bin/tovlin-arnold -o ${WORK_DIR}/scene.ass)
  file(READ ${WORK_DIR}/scene.ass scene)
  if(NOT scene MATCHES "polymesh")
    message(FATAL_ERROR "The installed tovlin-arnold wrote no scene:\n${scene}")
  endif()
endif()
