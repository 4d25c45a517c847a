# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# The packages' changelog names the project's one version, on its release
# day: cmake -DCHANGELOG=... -DVERSION=... -DDATE=YYYY-MM-DD -P changelog.cmake
file(STRINGS "${CHANGELOG}" lines)
list(GET lines 0 first)
if(NOT first MATCHES "^7segment \\(([^)]+)\\) ")
    message(FATAL_ERROR "debian/changelog begins with '${first}', no '7segment (VERSION)'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "debian/changelog's newest entry is ${CMAKE_MATCH_1}; CMakeLists.txt "
                        "says ${VERSION}: give the release its entry (CONTRIBUTING.md)")
endif()
foreach(line IN LISTS lines)
    if(line MATCHES "^ -- .*>  (.+)$")
        execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%F OUTPUT_VARIABLE day
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        if(failed OR NOT day STREQUAL DATE)
            message(FATAL_ERROR "debian/changelog's ${VERSION} is dated '${CMAKE_MATCH_1}'; "
                                "CMakeLists.txt's release day is ${DATE}")
        endif()
        return()
    endif()
endforeach()
message(FATAL_ERROR "debian/changelog's newest entry has no trailer line")
