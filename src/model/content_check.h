#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/catalogue.h"

// What a catalogue file must look like when the catalogue knows its size but not its digest:
// the engine that reads the file must be able to read it. The checks reuse the engines' own
// readers, so a file passes exactly when the engine would take it.
namespace brevo::model {

// Checks the file at `path` as the catalogue file `file` of repository `repository_dir`:
// - an ONNX model opens in the runtime with the inputs its engine feeds (exactly) and the
//   outputs it reads (at least);
// - config.yaml parses with the keys the recogniser's loader reads and builds its front end;
// - tokens.json is a non-empty JSON array of strings;
// - am.mvn parses as the front end reads it.
// Any other kind of file has no check and fails. The error says why, for the log.
std::expected<void, std::string> check_file_content(std::string_view repository_dir, const ModelFile& file,
                                                    const std::filesystem::path& path);

}  // namespace brevo::model
