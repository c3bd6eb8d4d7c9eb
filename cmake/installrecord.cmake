# The install's own record, for the uninstall target (cmake/uninstall.cmake).
# CMake's install_manifest.txt is rewritten by every install, cpack's staged
# one too (with the package's /usr paths), so it cannot say what an install
# on this machine put in place. This record is kept apart: the top-level
# CMakeLists.txt includes this file as the install's first step
# (VELMORA_RECORD_STEP begin) and as its last (end).
#
# begin: notes which folders the install will make: every folder on the way
#        to each destination of the install scripts that is not there yet.
# end:   adds each installed file with its SHA-256, and those folders, to the
#        record VELMORA_RECORD (one "file SHA256 PATH" or "folder PATH" a
#        line). Records of earlier installs are kept: the uninstall target
#        removes what any of them put in place.
# An install staged under DESTDIR (cpack's, or a distribution's packaging)
# puts nothing in place on this machine and is not recorded.
# VELMORA32_INSTALL_RECORD in the environment puts the record elsewhere (the
# tests keep theirs in their scratch folders).
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(NOT "$ENV{VELMORA32_INSTALL_RECORD}" STREQUAL "")
  set(VELMORA_RECORD "$ENV{VELMORA32_INSTALL_RECORD}")
endif()

if(VELMORA_RECORD_STEP STREQUAL "begin")
  set(VELMORA_RECORD_NEW_FOLDERS "")
  file(GLOB_RECURSE scripts "${VELMORA_RECORD_BINARY_DIR}/cmake_install.cmake")
  list(FILTER scripts EXCLUDE REGEX "/_CPack_Packages/")
  set(destinations "")
  foreach(script IN LISTS scripts)
    file(STRINGS "${script}" lines REGEX "DESTINATION \"")
    foreach(line IN LISTS lines)
      if(line MATCHES "DESTINATION \"\\$\\{CMAKE_INSTALL_PREFIX\\}/?([^\"]*)\"")
        list(APPEND destinations "${CMAKE_INSTALL_PREFIX}/${CMAKE_MATCH_1}")
      elseif(line MATCHES "DESTINATION \"(/[^\"]*)\"")
        list(APPEND destinations "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  foreach(folder IN LISTS destinations)
    cmake_path(NORMAL_PATH folder)
    string(REGEX REPLACE "/+$" "" folder "${folder}")
    while(NOT folder STREQUAL "" AND NOT EXISTS "${folder}")
      list(APPEND VELMORA_RECORD_NEW_FOLDERS "${folder}")
      cmake_path(GET folder PARENT_PATH parent)
      if(parent STREQUAL folder)
        break()
      endif()
      set(folder "${parent}")
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES VELMORA_RECORD_NEW_FOLDERS)
  return()
endif()

# end
set(lines "")
if(EXISTS "${VELMORA_RECORD}")
  file(STRINGS "${VELMORA_RECORD}" lines)
endif()
set(folders "")
set(files "")
foreach(line IN LISTS lines)
  if(line MATCHES "^folder (.*)$")
    list(APPEND folders "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^file [0-9a-f]+ (.*)$")
    list(APPEND files "${CMAKE_MATCH_1}")
    string(MD5 key "${CMAKE_MATCH_1}")
    set(line_${key} "${line}")
  endif()
endforeach()
foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(SHA256 "${path}" sha)
  list(APPEND files "${path}")
  string(MD5 key "${path}")
  set(line_${key} "file ${sha} ${path}")
endforeach()
foreach(folder IN LISTS VELMORA_RECORD_NEW_FOLDERS)
  if(IS_DIRECTORY "${folder}")
    list(APPEND folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES files)
list(REMOVE_DUPLICATES folders)
set(text "")
foreach(path IN LISTS files)
  string(MD5 key "${path}")
  string(APPEND text "${line_${key}}\n")
endforeach()
foreach(folder IN LISTS folders)
  string(APPEND text "folder ${folder}\n")
endforeach()
file(WRITE "${VELMORA_RECORD}" "${text}")
message(STATUS "Recorded for the uninstall target: ${VELMORA_RECORD}")
