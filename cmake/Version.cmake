# QRVD_VERSION_TEXT, the version text qrvd prints and sends to the fleet
# server, made from the project's version: "qrvd", the major version, a dot,
# then the minor and the patch version as two digits each, so that 0.0.18 is
# "qrvd0.0018". A package takes the project's version from the build.
set(QRVD_VERSION_TEXT "qrvd${PROJECT_VERSION_MAJOR}.")
foreach(part MINOR PATCH)
  set(number ${PROJECT_VERSION_${part}})
  if(NOT number MATCHES "^[0-9]$|^[0-9][0-9]$")
    message(FATAL_ERROR "the ${part} version ${number} does not fit the two digits of the version text")
  endif()
  if(number LESS 10)
    string(PREPEND number 0)
  endif()
  string(APPEND QRVD_VERSION_TEXT ${number})
endforeach()
