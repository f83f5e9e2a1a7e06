# Writes programs.tsv at the top of the build folder: one line per program the build makes, its target name, a tab
# and the path it is built at. Scripts and benchmarks find the programs they start through it (scripts/program-path),
# so a program may move in the build folder without any script changing.
function(vesper_collect_programs directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    set(lines "")
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            string(APPEND lines "${target}\t$<TARGET_FILE:${target}>\n")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
        vesper_collect_programs(${subdirectory} sublines)
        string(APPEND lines "${sublines}")
    endforeach()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(vesper_write_program_paths)
    vesper_collect_programs(${PROJECT_SOURCE_DIR} lines)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/programs.tsv CONTENT "${lines}")
endfunction()
