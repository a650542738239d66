# SPDX-License-Identifier: MIT
# Fences between the layers. No target sees the source tree's root: each sees its own folder, and of every
# target it links only the headers that target offers. The folders are links in the build tree
# (build/<preset>/fence/<target>/...), laid out as in the source tree, so an include reads
# "platform/realtime/pacer.h" everywhere and a header outside the fence is simply not found.
#
#   warptrail_fence(TARGET FOLDER folder [OFFERS header...] [OWN header...])
#
# FOLDER is the target's folder, relative to the source root. OFFERS names the headers other targets may
# include; without it the whole folder is offered (a layer whose every header is its interface). OWN narrows
# what the target's own sources see to those headers and its offers, for a target that shares its folder with
# another.
set(WARPTRAIL_FENCE_DIR ${PROJECT_BINARY_DIR}/fence)

function(warptrail_fence target)
  cmake_parse_arguments(PARSE_ARGV 1 F "" "FOLDER" "OFFERS;OWN")
  if(NOT F_FOLDER)
    message(FATAL_ERROR "warptrail_fence(${target}): FOLDER is needed")
  endif()
  set(root ${WARPTRAIL_FENCE_DIR}/${target})
  file(REMOVE_RECURSE ${root})

  # A header-only target (an INTERFACE library) has no sources of its own: it only offers.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    if(NOT F_OFFERS)
      message(FATAL_ERROR "warptrail_fence(${target}): a header-only target needs OFFERS")
    endif()
    file(MAKE_DIRECTORY ${root}/offers/${F_FOLDER})
    foreach(header IN LISTS F_OFFERS)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${F_FOLDER}/${header} ${root}/offers/${F_FOLDER}/${header} SYMBOLIC)
    endforeach()
    target_include_directories(${target} INTERFACE ${root}/offers)
    return()
  endif()

  # What the target's own sources see.
  if(F_OWN)
    set(own_headers ${F_OWN} ${F_OFFERS})
    list(REMOVE_DUPLICATES own_headers)
    file(MAKE_DIRECTORY ${root}/own/${F_FOLDER})
    foreach(header IN LISTS own_headers)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${F_FOLDER}/${header} ${root}/own/${F_FOLDER}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/own/${F_FOLDER} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${F_FOLDER} ${root}/own/${F_FOLDER} SYMBOLIC)
  endif()

  # What the targets that link it see.
  if(F_OFFERS)
    file(MAKE_DIRECTORY ${root}/offers/${F_FOLDER})
    foreach(header IN LISTS F_OFFERS)
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${F_FOLDER}/${header})
        message(FATAL_ERROR "warptrail_fence(${target}): ${F_FOLDER}/${header} does not exist")
      endif()
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${F_FOLDER}/${header} ${root}/offers/${F_FOLDER}/${header} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PRIVATE ${root}/own INTERFACE ${root}/offers)
  else()
    target_include_directories(${target} PUBLIC ${root}/own)
  endif()
endfunction()
