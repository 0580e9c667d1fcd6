#pragma once

#include <string_view>

// The texts that name the models, made from firmware/models.csv by cmake/Models.cmake, whose one
// list maker also writes the manual's, the completion's and the package's, so that any number of
// models sharing a fact reads right:
//   modelKeysOr          "tallis, wren, heron or plover"
//   bridgedModelsHelp    "The Tallis and the Plover, behind their FTDI bridge, take native only"
//   pseudoZlpModelsHelp  "Over native the Heron ends transfers with the pseudo zero-length packet"
// A text of models that share a fact is empty when no model has it.
namespace modelTexts {
#include "models/ModelTexts.inc"
} // namespace modelTexts
