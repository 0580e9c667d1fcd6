# Makes every text that names the probe models, from the table cmake/ModelsTable.cmake read:
#   QV_MODEL_KEYS         "tallis wren heron plover" (catalogue order, as everywhere below)
#   QV_MODEL_KEYS_OR      "tallis, wren, heron or plover"
#   QV_MODEL_KEYS_MAN     the keys as a troff ".BR" line: bold, with roman ", " and " or "
#   QV_MODEL_NAMES_OR     "Tallis, Wren, Heron or Plover"; QV_MODEL_NAMES_AND with "and"
#   QV_MODEL_BRIDGED_HELP "The Tallis and the Plover, behind their FTDI bridge, take native only"
#   QV_MODEL_BRIDGED_MAN  the same for the manual, or a troff comment when no model is bridged
#   QV_MODEL_PSEUDO_ZLP_HELP "Over native the Heron ends transfers with the pseudo zero-length packet"
#   QV_MODEL_PSEUDO_ZLP_MAN  "; the Heron with its pseudo zero-length packet"
# A text of the models that share a fact is empty when none has it. Every list of models comes
# from qv_model_list and every word that agrees with one from qv_agree, so that any number of
# models reads right. Run on its own, it prints the texts of a table:
#   cmake -DQV_MODELS_FILE=models.csv -P cmake/ModelTexts.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.22)
endif()

if(NOT DEFINED QV_MODELS_BY_ROW)
  include(${CMAKE_CURRENT_LIST_DIR}/ModelsTable.cmake)
endif()

# The one list maker: "a", "a <last> b", "a, b <last> c"; `comma` and `last` stand between the
# items as given (", " and " and " in prose).
function(qv_model_list out comma last)
  set(items ${ARGN})
  list(POP_BACK items final)
  list(JOIN items "${comma}" text)
  if(text STREQUAL "")
    set(${out} "${final}" PARENT_SCOPE)
  else()
    set(${out} "${text}${last}${final}" PARENT_SCOPE)
  endif()
endfunction()

# The word that agrees with a list of `count` models: `one` for one, `many` for more.
function(qv_agree out count one many)
  if(count EQUAL 1)
    set(${out} "${one}" PARENT_SCOPE)
  else()
    set(${out} "${many}" PARENT_SCOPE)
  endif()
endfunction()

set(QV_MODEL_KEYS)
set(qv_model_short_names)
set(qv_model_bridged)
set(qv_model_pseudo_zlp)
foreach(key IN LISTS QV_MODELS_BY_ROW)
  set(prefix QV_MODEL_${key})
  list(APPEND QV_MODEL_KEYS ${key})
  # "Quorvex Tallis" is the Tallis in running text.
  string(REGEX REPLACE "^Quorvex " "" short "${${prefix}_name}")
  list(APPEND qv_model_short_names "${short}")
  if(${prefix}_ftdi_bridge)
    list(APPEND qv_model_bridged "the ${short}")
  endif()
  if(${prefix}_pseudo_zlp)
    list(APPEND qv_model_pseudo_zlp "the ${short}")
  endif()
endforeach()
qv_model_list(QV_MODEL_KEYS_OR ", " " or " ${QV_MODEL_KEYS})
qv_model_list(QV_MODEL_KEYS_MAN " \", \" " " \" or \" " ${QV_MODEL_KEYS})
set(QV_MODEL_KEYS_MAN ".BR ${QV_MODEL_KEYS_MAN} ,")
list(JOIN QV_MODEL_KEYS " " QV_MODEL_KEYS)
qv_model_list(QV_MODEL_NAMES_OR ", " " or " ${qv_model_short_names})
qv_model_list(QV_MODEL_NAMES_AND ", " " and " ${qv_model_short_names})

# The models behind an FTDI bridge, which only the maker's driver reaches.
set(QV_MODEL_BRIDGED_HELP "")
set(QV_MODEL_BRIDGED_MAN ".\\\" No model sits behind an FTDI bridge.")
list(LENGTH qv_model_bridged qv_count)
if(qv_count GREATER 0)
  qv_model_list(qv_models ", " " and " ${qv_model_bridged})
  string(REGEX REPLACE "^the" "The" qv_models "${qv_models}")
  qv_agree(qv_its ${qv_count} its their)
  qv_agree(qv_takes ${qv_count} takes take)
  qv_agree(qv_is ${qv_count} is are)
  set(QV_MODEL_BRIDGED_HELP "${qv_models}, behind ${qv_its} FTDI bridge, ${qv_takes} native only")
  set(QV_MODEL_BRIDGED_MAN "${qv_models}, behind ${qv_its} FTDI bridge, ${qv_is} reached through the maker's driver only.")
endif()
# The models whose link over the maker's driver ends transfers with the pseudo zero-length packet.
set(QV_MODEL_PSEUDO_ZLP_HELP "")
set(QV_MODEL_PSEUDO_ZLP_MAN "")
list(LENGTH qv_model_pseudo_zlp qv_count)
if(qv_count GREATER 0)
  qv_model_list(qv_models ", " " and " ${qv_model_pseudo_zlp})
  qv_agree(qv_its ${qv_count} its their)
  qv_agree(qv_ends ${qv_count} ends end)
  set(QV_MODEL_PSEUDO_ZLP_HELP "Over native ${qv_models} ${qv_ends} transfers with the pseudo zero-length packet")
  set(QV_MODEL_PSEUDO_ZLP_MAN "; ${qv_models} with ${qv_its} pseudo zero-length packet")
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(text KEYS KEYS_OR KEYS_MAN NAMES_OR NAMES_AND BRIDGED_HELP BRIDGED_MAN PSEUDO_ZLP_HELP PSEUDO_ZLP_MAN)
    message("${text}=${QV_MODEL_${text}}")
  endforeach()
endif()
