#pragma once
// "Project Description" (dialog 112) without its window: the project's path
// (shown only), a description of at most 69 characters and an author of at
// most 29, as the edit boxes limit them.
#include <string>
#include <string_view>

#include "platform/Ui.h"

class ProjectDescriptionModel : public platform::ModalDialog {
 public:
  static constexpr int kId = 112;
  static constexpr std::size_t kMaxDescription = 69, kMaxAuthor = 29;
  int id() const override { return kId; }
  std::string_view caption() const override { return "Project Description"; }
  // The texts are kept within their limits.
  bool accept() override {
    if (description.size() > kMaxDescription) description.resize(kMaxDescription);
    if (author.size() > kMaxAuthor) author.resize(kMaxAuthor);
    return true;
  }

  std::string fileName;
  std::string description;
  std::string author;
};
