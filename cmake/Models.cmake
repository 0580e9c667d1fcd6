# Reads the probe models from firmware/models.csv at configure time (cmake/ModelsTable.cmake,
# which checks every row, its image and its notes), makes the texts that name them
# (cmake/ModelTexts.cmake, whose variables the packaging templates take) and writes, under
# ${QV_GENERATED_DIR}/models, the C++ rows of the model table, the catalogue and the sample probes
# and the texts for the programs.
set(QV_MODELS_FILE ${PROJECT_SOURCE_DIR}/firmware/models.csv)
set(QV_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
include(ModelsTable)
include(ModelTexts)
# A changed row, image or notes file is read and checked again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_MODELS_FILE})
foreach(key IN LISTS QV_MODELS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/firmware/${QV_MODEL_${key}_image} ${PROJECT_SOURCE_DIR}/firmware/${QV_MODEL_${key}_notes})
endforeach()

# The vendor number, as link/ProbeModels.h defines it, for the udev rule and the metainfo:
#   QV_VENDOR_ID_SYSFS in lower-case hexadecimal digits, as sysfs shows idVendor;
#   QV_VENDOR_ID_MODALIAS in upper case, as a modalias and the manuals write it
file(STRINGS ${PROJECT_SOURCE_DIR}/link/ProbeModels.h qv_vendor_line REGEX "quorvexVendorId = ")
if(NOT qv_vendor_line MATCHES "quorvexVendorId = 0x([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])[^0-9A-Fa-fx]")
  message(FATAL_ERROR "link/ProbeModels.h: no quorvexVendorId = 0x....; to read the vendor number from")
endif()
string(TOLOWER "${CMAKE_MATCH_1}" QV_VENDOR_ID_SYSFS)
string(TOUPPER "${CMAKE_MATCH_1}" QV_VENDOR_ID_MODALIAS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/link/ProbeModels.h)

function(qv_bool out value)
  if(value)
    set(${out} true PARENT_SCOPE)
  else()
    set(${out} false PARENT_SCOPE)
  endif()
endfunction()

set(qv_generated "// Generated from firmware/models.csv; do not edit.\n")
set(qv_model_rows "${qv_generated}")
# The bridged products as a Lua table's entries, for the Wireshark dissector.
set(QV_LUA_BRIDGED_PRODUCTS "")
foreach(key IN LISTS QV_MODELS)
  set(prefix QV_MODEL_${key})
  if(${prefix}_ftdi_bridge)
    string(APPEND QV_LUA_BRIDGED_PRODUCTS "[${${prefix}_product}] = true, ")
  endif()
  qv_bool(bridge ${${prefix}_ftdi_bridge})
  qv_bool(zlp ${${prefix}_pseudo_zlp})
  qv_bool(reopens ${${prefix}_reopens})
  string(APPEND qv_model_rows
         "{${${prefix}_product}, ${${prefix}_row}, \"${${prefix}_first_serial}\", ${bridge}, ${zlp}, ${reopens}, "
         "\"${key}\", ${${prefix}_security_floor}u}, // ${${prefix}_name}\n")
endforeach()

set(qv_catalogue_includes "${qv_generated}")
set(qv_catalogue_rows "${qv_generated}")
set(qv_sample_rows "${qv_generated}")
foreach(key IN LISTS QV_MODELS_BY_ROW)
  set(prefix QV_MODEL_${key})
  string(APPEND qv_catalogue_includes "#include \"${key}Image.h\"\n#include \"${key}Notes.h\"\n")
  string(APPEND qv_catalogue_rows
         "{\"${${prefix}_name}\", ${${prefix}_load_address}, embedded::${key}Image, embedded::${key}ImageLength, "
         "embedded::${key}Notes, embedded::${key}NotesLength, modelOfCatalogueRow(${${prefix}_row}).reopensAfterConnect},\n")
  string(APPEND qv_sample_rows
         "{\"${key}\", ${${prefix}_row}, ${${prefix}_product}, \"${${prefix}_sample_serial}\"},\n")
endforeach()
string(CONCAT qv_model_texts "${qv_generated}"
    "inline constexpr std::string_view modelKeysOr = \"${QV_MODEL_KEYS_OR}\";\n"
    "inline constexpr std::string_view bridgedModelsHelp = \"${QV_MODEL_BRIDGED_HELP}\";\n"
    "inline constexpr std::string_view pseudoZlpModelsHelp = \"${QV_MODEL_PSEUDO_ZLP_HELP}\";\n")

# Written only when changed, so an unchanged list rebuilds nothing.
file(CONFIGURE OUTPUT ${QV_GENERATED_DIR}/models/ProbeModelRows.inc CONTENT "${qv_model_rows}" @ONLY)
file(CONFIGURE OUTPUT ${QV_GENERATED_DIR}/models/CatalogueIncludes.inc CONTENT "${qv_catalogue_includes}" @ONLY)
file(CONFIGURE OUTPUT ${QV_GENERATED_DIR}/models/CatalogueRows.inc CONTENT "${qv_catalogue_rows}" @ONLY)
file(CONFIGURE OUTPUT ${QV_GENERATED_DIR}/models/SampleProbeRows.inc CONTENT "${qv_sample_rows}" @ONLY)
file(CONFIGURE OUTPUT ${QV_GENERATED_DIR}/models/ModelTexts.inc CONTENT "${qv_model_texts}" @ONLY)
file(CONFIGURE OUTPUT ${QV_GENERATED_DIR}/models/ProbeMemorySize.inc CONTENT "${QV_PROBE_MEMORY_SIZE}\n" @ONLY)
