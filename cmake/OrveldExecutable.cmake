# Every executable of the project is declared through this function so that
# project-wide executable settings live in one place.
function(orveld_add_executable name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE project_options)
endfunction()
