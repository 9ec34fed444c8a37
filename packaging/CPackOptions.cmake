# Read by cpack for each generator, after the build's settings.
#
# The Debian packages take their summaries from the first line of each
# component's description; a project-wide summary would stand in front of both.
if(CPACK_GENERATOR STREQUAL "DEB")
    unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
