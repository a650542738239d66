# SPDX-License-Identifier: MIT
# The layers and the fences between them. No target sees the source tree's root: each sees its own folder,
# and of every layer it links only the headers that layer offers. The folders are links in the build tree
# (build/<preset>/fence/<layer>/...), laid out as in the source tree, so an include reads
# "backends/realtime/pacer.h" everywhere and a header outside the fence is simply not found.
#
#   warptrail_layer(NAME [FOLDER folder] [SOURCES source...] [OFFERS header...] [OWN header...]
#                   [LINKS layer...] [USES library...])
#
# Makes the library NAME (static with SOURCES, an interface library without) and fences it. FOLDER is its
# folder, relative to the source root: the folder of the calling CMakeLists.txt unless given. What a layer
# offers are the headers at the top of its folder; what they rest on, and its sources, lie under private/,
# which only its own sources see (with the rest of the folder). OFFERS narrows the offer to the headers named
# (a layer that offers one header of a folder that holds another layer); OWN narrows what its own sources
# see to those headers and its offers, for a layer that shares its folder with another. LINKS are the libraries its offered
# headers need (linked PUBLIC: whoever links it sees their offers too); USES those only its sources need.
set(WARPTRAIL_FENCE_DIR ${PROJECT_BINARY_DIR}/fence)

function(warptrail_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "FOLDER" "SOURCES;OFFERS;OWN;LINKS;USES")
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "warptrail_layer(${name}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT L_FOLDER)
    file(RELATIVE_PATH L_FOLDER ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(source_folder ${PROJECT_SOURCE_DIR}/${L_FOLDER})
  if(NOT IS_DIRECTORY ${source_folder})
    message(FATAL_ERROR "warptrail_layer(${name}): no folder ${L_FOLDER}")
  endif()
  set(root ${WARPTRAIL_FENCE_DIR}/${name})
  file(REMOVE_RECURSE ${root})

  # What the layers that link it see: each header at the top of its folder (a new one after the next
  # configure, which a new header there brings about), or the ones named.
  if(L_OFFERS)
    set(offers ${L_OFFERS})
  else()
    file(GLOB offers CONFIGURE_DEPENDS RELATIVE ${source_folder} ${source_folder}/*.h)
  endif()
  file(MAKE_DIRECTORY ${root}/offers/${L_FOLDER})
  foreach(header IN LISTS offers)
    if(NOT EXISTS ${source_folder}/${header} OR header MATCHES "/")
      message(FATAL_ERROR "warptrail_layer(${name}): ${L_FOLDER}/${header} is not a header at its folder's top")
    endif()
    file(CREATE_LINK ${source_folder}/${header} ${root}/offers/${L_FOLDER}/${header} SYMBOLIC)
  endforeach()

  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    # What its own sources see: the whole folder, private/ too; or only the headers named and its offers.
    if(L_OWN)
      set(own_headers ${L_OWN} ${offers})
      list(REMOVE_DUPLICATES own_headers)
      file(MAKE_DIRECTORY ${root}/own/${L_FOLDER})
      foreach(header IN LISTS own_headers)
        if(NOT EXISTS ${source_folder}/${header})
          message(FATAL_ERROR "warptrail_layer(${name}): ${L_FOLDER}/${header} does not exist")
        endif()
        file(CREATE_LINK ${source_folder}/${header} ${root}/own/${L_FOLDER}/${header} SYMBOLIC)
      endforeach()
    else()
      get_filename_component(parent ${root}/own/${L_FOLDER} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${source_folder} ${root}/own/${L_FOLDER} SYMBOLIC)
    endif()
    target_include_directories(${name} PRIVATE ${root}/own INTERFACE ${root}/offers)
    target_link_libraries(${name} PUBLIC ${L_LINKS} PRIVATE ${L_USES})
  else()
    if(L_USES OR L_OWN)
      message(FATAL_ERROR "warptrail_layer(${name}): USES and OWN need SOURCES")
    endif()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root}/offers)
    target_link_libraries(${name} INTERFACE ${L_LINKS})
  endif()
endfunction()
