# Copyright Contributors to the TovlinArnold project.
# SPDX-License-Identifier: BSD-3-Clause

# Warning and sanitizer settings shared by every target of the project.
add_compile_options(-Wall -Wextra)
if(TOVLINARNOLD_WERROR)
  add_compile_options(-Werror)
endif()

if(TOVLINARNOLD_SANITIZE)
  add_compile_options(-fsanitize=${TOVLINARNOLD_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TOVLINARNOLD_SANITIZE})
endif()
