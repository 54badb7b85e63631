# The time that every time stamp in an artefact shows, for builds that anyone can repeat bit for
# bit: SOURCE_DATE_EPOCH from the environment when the caller set it, else the time of the last
# commit of the source tree (a tree that is not a git checkout leaves it unset, and the tools
# then use the current time).
#
#   lumivar_source_date_epoch(<source folder>)
#
# sets the environment variable SOURCE_DATE_EPOCH of this process (which the tools it starts
# inherit) and LUMIVAR_SOURCE_DATE_EPOCH in the caller's scope (empty when there is none).
# Used by the configure step and by the packaging scripts that run at build time.
function(lumivar_source_date_epoch source)
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    find_program(LUMIVAR_GIT git)
    if(LUMIVAR_GIT)
      execute_process(COMMAND ${LUMIVAR_GIT} -C ${source} log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(NOT failed AND epoch MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} ${epoch})
      endif()
    endif()
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: '$ENV{SOURCE_DATE_EPOCH}'")
  endif()
  set(LUMIVAR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
endfunction()
