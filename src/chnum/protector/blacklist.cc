/*
 * Searches the text for one configured word after another, so the resulting spans may overlap and
 * need not be in text order.
 */
#include "chnum/protector/blacklist.h"

namespace brevo::chnum {

BlacklistGuard::BlacklistGuard(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    // The search advances by the word's length, so an empty word would loop forever.
    if (!word.empty()) words_.push_back(word);
  }
}

void BlacklistGuard::apply(const GuardContext& context, std::vector<ProtectedSpan>& spans) const {
  const std::string_view text = context.text;
  for (const std::string& word : words_) {
    std::size_t offset = 0;
    while (true) {
      const std::size_t found = text.find(word, offset);
      if (found == std::string_view::npos) break;
      spans.push_back(ProtectedSpan{name(), found, found + word.size()});
      offset = found + word.size();
    }
  }
}

}  // namespace brevo::chnum
