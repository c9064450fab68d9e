/*
 * Reads small JSON texts into typed records, among them a verification cache, a model list, an
 * access token and stream messages. Each public function hands read_whole a reader for its record;
 * read_whole supplies the cursor, insists on the end of the text and turns a JsonFault into the
 * returned error string. The object readers share one pattern: known keys are gathered in
 * optionals while the object is walked, and required ones are demanded after it ends, so key order
 * is free. No state outlives a call.
 */
#include "settings/stored_records.h"

#include <array>
#include <limits>

#include "base/json/json_cursor.h"
#include "settings/record_reading.h"

namespace brevo::settings {

namespace {

// Records allow a repeated unknown key; read_once refuses a repeated known one.
constexpr bool kRepeatedUnknownKeysAllowed = true;

// The caller names T, and the reader is a function or lambda that takes the cursor. Only JsonFault
// becomes an error value; other exceptions pass through.
template <class T, class Reader>
std::expected<T, std::string> read_whole(std::string_view text, Reader&& reader) {
  try {
    JsonCursor cursor(text);
    T value = reader(cursor);
    // Without this, text such as {"exp": 1} followed by a second value would be accepted.
    cursor.expect_end();
    return value;
  } catch (const JsonFault& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

// Unlike the records, a time stamp knows exactly its two keys.
EpochInstant read_epoch_instant(JsonCursor& c) {
  static constexpr std::array<std::string_view, 2> kKeys = {"secs_since_epoch", "nanos_since_epoch"};
  std::optional<std::uint64_t> secs;
  std::optional<std::uint32_t> nanos;
  c.read_object("struct SystemTime", [&](const std::string& key) {
    if (key == kKeys[0]) read_once(c, secs, key, [&] { return c.read_u64(); });
    else if (key == kKeys[1]) read_once(c, nanos, key, [&] { return c.read_u32(); });
    else c.fail_unknown_field(key, kKeys);
  }, kRepeatedUnknownKeysAllowed);
  std::uint64_t seconds = take_required(c, secs, kKeys[0]);
  std::uint32_t nanoseconds = take_required(c, nanos, kKeys[1]);
  constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;
  // Nanoseconds of a full second or more are carried over: 10 seconds with 2,500,000,000
  // nanoseconds give a carry of 2 and become 12 seconds with 500,000,000. A 32-bit count carries
  // at most 4.
  std::uint64_t carried = nanoseconds / kNanosPerSecond;
  // Compared with the maximum less the carry, because adding first would wrap around and hide the
  // overflow.
  if (seconds > std::numeric_limits<std::uint64_t>::max() - carried) {
    c.fail("overflow deserializing SystemTime epoch offset");
  }
  // The nanoseconds now lie below one second, so two spellings of the same instant give the same
  // value.
  return EpochInstant{seconds + carried, nanoseconds % kNanosPerSecond};
}

// Both fields are required, and a fault inside the nested time stamp ends the reading of the whole
// text, not just of this entry.
Fingerprint read_fingerprint(JsonCursor& c) {
  std::optional<std::uint64_t> bytes;
  std::optional<EpochInstant> modified;
  c.read_object("struct Fingerprint", [&](const std::string& key) {
    if (key == "bytes") read_once(c, bytes, key, [&] { return c.read_u64(); });
    else if (key == "modified") read_once(c, modified, key, [&] { return read_epoch_instant(c); });
    else c.skip_value();
  }, kRepeatedUnknownKeysAllowed);
  Fingerprint fingerprint;
  fingerprint.bytes = take_required(c, bytes, "bytes");
  fingerprint.modified = take_required(c, modified, "modified");
  return fingerprint;
}

// The sha256 text is taken as it stands; neither its length nor its digits are checked here.
VerifiedFile read_verified_file(JsonCursor& c) {
  std::optional<std::string> sha256;
  std::optional<Fingerprint> fingerprint;
  c.read_object("struct VerifiedFile", [&](const std::string& key) {
    if (key == "sha256") read_once(c, sha256, key, [&] { return c.read_string(); });
    else if (key == "fingerprint") read_once(c, fingerprint, key, [&] { return read_fingerprint(c); });
    else c.skip_value();
  }, kRepeatedUnknownKeysAllowed);
  VerifiedFile file;
  file.sha256 = take_required(c, sha256, "sha256");
  file.fingerprint = take_required(c, fingerprint, "fingerprint");
  return file;
}

VerificationCache read_cache(JsonCursor& c) {
  std::optional<std::map<std::string, VerifiedFile>> files;
  c.read_object("struct VerificationCache", [&](const std::string& key) {
    if (key == "files") {
      read_once(c, files, key, [&] {
        std::map<std::string, VerifiedFile> map;
        // The names are data, not known keys, so read_once is not used: a repeated name replaces
        // the earlier entry. Every entry must still parse, and one faulty entry fails the whole
        // cache.
        c.read_object("a map", [&](const std::string& name) { map.insert_or_assign(name, read_verified_file(c)); },
                      kRepeatedUnknownKeysAllowed);
        return map;
      });
    } else {
      c.skip_value();
    }
  }, kRepeatedUnknownKeysAllowed);
  // An empty "files" object is a valid empty cache, whereas a missing key is an error.
  return VerificationCache{take_required(c, files, "files")};
}

ModelsResponse read_models(JsonCursor& c) {
  std::optional<std::vector<ListedModel>> data;
  c.read_object("struct ModelsResponse", [&](const std::string& key) {
    if (key == "data") {
      read_once(c, data, key, [&] {
        std::vector<ListedModel> models;
        c.read_array("a sequence", [&] {
          // Declared inside the element callback so that each element starts empty; kept outside,
          // the second element's id would look like a repeated key.
          std::optional<std::string> id;
          c.read_object("struct ListedModel", [&](const std::string& k) {
            if (k == "id") read_once(c, id, k, [&] { return c.read_string(); });
            else c.skip_value();
          }, kRepeatedUnknownKeysAllowed);
          // An element without an id fails the whole list. An empty array never gets here and
          // gives an empty list.
          models.push_back(ListedModel{take_required(c, id, "id")});
        });
        return models;
      });
    } else {
      c.skip_value();
    }
  }, kRepeatedUnknownKeysAllowed);
  return ModelsResponse{take_required(c, data, "data")};
}

CachedUserInfo read_user_info(JsonCursor& c) {
  std::optional<std::string> id, cached_at;
  // The outer optional records that the key was seen, the inner one whether it held text or null.
  // This way a key given twice is noticed even if its first value was null.
  std::optional<std::optional<std::string>> phone, email, nickname, user_type;
  c.read_object("struct CachedUserInfo", [&](const std::string& key) {
    auto optional_text = [&] { return c.read_optional_string(); };
    if (key == "id") read_once(c, id, key, [&] { return c.read_string(); });
    else if (key == "phone") read_once(c, phone, key, optional_text);
    else if (key == "email") read_once(c, email, key, optional_text);
    else if (key == "nickname") read_once(c, nickname, key, optional_text);
    else if (key == "userType") read_once(c, user_type, key, optional_text);
    else if (key == "cachedAt") read_once(c, cached_at, key, [&] { return c.read_string(); });
    else c.skip_value();
  }, kRepeatedUnknownKeysAllowed);
  CachedUserInfo info;
  info.id = take_required(c, id, "id");
  // Absent and null both end as nullopt; from here on the two can no longer be told apart.
  info.phone = phone.value_or(std::nullopt);
  info.email = email.value_or(std::nullopt);
  info.nickname = nickname.value_or(std::nullopt);
  info.user_type = user_type.value_or(std::nullopt);
  info.cached_at = take_required(c, cached_at, "cachedAt");
  return info;
}

// All three fields are required. The expiry is only read, not compared with the current time, so
// an expired token is still returned.
StoredAccessToken read_access_token(JsonCursor& c) {
  std::optional<std::string> token, token_type;
  std::optional<std::int64_t> expires;
  c.read_object("struct StoredAccessToken", [&](const std::string& key) {
    if (key == "token") read_once(c, token, key, [&] { return c.read_string(); });
    else if (key == "tokenType") read_once(c, token_type, key, [&] { return c.read_string(); });
    else if (key == "expiresAtEpochSeconds") read_once(c, expires, key, [&] { return c.read_i64(); });
    else c.skip_value();
  }, kRepeatedUnknownKeysAllowed);
  StoredAccessToken stored;
  stored.token = take_required(c, token, "token");
  stored.token_type = take_required(c, token_type, "tokenType");
  stored.expires_at_epoch_seconds = take_required(c, expires, "expiresAtEpochSeconds");
  return stored;
}

// A record of text fields only, in table order.
template <std::size_t N>
std::array<std::string, N> read_text_record(JsonCursor& c, std::string_view name,
                                            const std::array<std::string_view, N>& keys) {
  // Slot i belongs to keys[i], and the returned array keeps that order, whatever the order in the
  // text.
  std::array<std::optional<std::string>, N> slots;
  c.read_object(name, [&](const std::string& key) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key == keys[i]) {
        read_once(c, slots[i], key, [&] { return c.read_string(); });
        // Leaves the callback, since the value has been consumed; going on to skip_value would
        // swallow input that belongs to what follows.
        return;
      }
    }
    c.skip_value();
  }, kRepeatedUnknownKeysAllowed);
  std::array<std::string, N> values;
  // Checked in table order, so with several fields missing the first one in `keys` is reported.
  for (std::size_t i = 0; i < N; ++i) values[i] = take_required(c, slots[i], keys[i]);
  return values;
}

}  // namespace

std::expected<VerificationCache, std::string> read_verification_cache(std::string_view text) {
  return read_whole<VerificationCache>(text, read_cache);
}

std::expected<ModelsResponse, std::string> read_models_response(std::string_view text) {
  return read_whole<ModelsResponse>(text, read_models);
}

std::expected<CachedUserInfo, std::string> read_cached_user_info(std::string_view text) {
  return read_whole<CachedUserInfo>(text, read_user_info);
}

std::expected<StoredAccessToken, std::string> read_stored_access_token(std::string_view text) {
  return read_whole<StoredAccessToken>(text, read_access_token);
}

std::expected<JwtClaims, std::string> read_jwt_claims(std::string_view text) {
  return read_whole<JwtClaims>(text, [](JsonCursor& c) {
    std::optional<std::int64_t> exp;
    c.read_object("struct JwtClaims", [&](const std::string& key) {
      if (key == "exp") read_once(c, exp, key, [&] { return c.read_i64(); });
      else c.skip_value();
    }, kRepeatedUnknownKeysAllowed);
    // Claims without exp are an error, not a token without an end; the other claims are skipped.
    return JwtClaims{take_required(c, exp, "exp")};
  });
}

std::expected<StreamDelta, std::string> read_stream_delta(std::string_view text) {
  return read_whole<StreamDelta>(text, [](JsonCursor& c) {
    static constexpr std::array<std::string_view, 1> kKeys = {"text"};
    // Index 0 is "text", the only entry in the table.
    return StreamDelta{read_text_record(c, "struct Delta", kKeys)[0]};
  });
}

std::expected<StreamDone, std::string> read_stream_done(std::string_view text) {
  return read_whole<StreamDone>(text, [](JsonCursor& c) {
    static constexpr std::array<std::string_view, 2> kKeys = {"recordId", "model"};
    auto values = read_text_record(c, "struct Done", kKeys);
    // The positions follow kKeys. Both values are strings, so reordering the table without this
    // line would swap them with no compile error.
    return StreamDone{std::move(values[0]), std::move(values[1])};
  });
}

std::expected<std::vector<std::string>, std::string> read_token_list(std::string_view text) {
  return read_whole<std::vector<std::string>>(text, [](JsonCursor& c) {
    std::vector<std::string> tokens;
    // The text must be an array at the top level. An element that is not a string fails the whole
    // list; [] gives an empty one.
    c.read_array("a sequence", [&] { tokens.push_back(c.read_string()); });
    return tokens;
  });
}

}  // namespace brevo::settings
