#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

namespace brevo::transcribe::yaml_rules {

// The strict reading rules of the model configuration files: exact keys, unknown keys skipped,
// duplicate keys refused, required keys enforced, integers in decimal/0x/0o/0b with range checks,
// a key with nothing after its colon read as an empty record, an explicit null refused where a
// record is expected. Errors are thrown as ReadError and caught at the loader's edge.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document text is needed to tell an empty value from an explicit null.
class Document {
 public:
  // Throws ReadError for syntax errors, an empty stream or more than one document.
  explicit Document(std::string text);
  const YAML::Node& root() const { return root_; }
  bool is_explicit_null(const YAML::Node& node) const;

 private:
  std::string text_;
  YAML::Node root_;
};

// A mapping read as the record `record_name`; `path` names it in messages ("" for the root).
class Record {
 public:
  Record(const Document& doc, const YAML::Node& node, std::string_view record_name, std::string path);

  // The value node of `key`, or nothing when absent.
  std::optional<YAML::Node> find(std::string_view key) const;
  YAML::Node required(std::string_view key) const;
  std::string child_path(std::string_view key) const;
  const Document& document() const { return doc_; }

 private:
  const Document& doc_;
  YAML::Node node_;  // undefined/empty for an empty record
  std::string record_name_;
  std::string path_;
};

std::uint32_t read_u32(const Document& doc, const YAML::Node& node, const std::string& path);
std::uint64_t read_usize(const Document& doc, const YAML::Node& node, const std::string& path);
std::int32_t read_i32(const Document& doc, const YAML::Node& node, const std::string& path);
float read_f32(const Document& doc, const YAML::Node& node, const std::string& path);
std::string read_string(const Document& doc, const YAML::Node& node, const std::string& path);
std::vector<std::uint64_t> read_usize_list(const Document& doc, const YAML::Node& node, const std::string& path);
std::vector<std::string> read_string_list(const Document& doc, const YAML::Node& node, const std::string& path);

// An optional key: absent or null gives nothing.
bool is_null(const YAML::Node& node);

}  // namespace brevo::transcribe::yaml_rules
