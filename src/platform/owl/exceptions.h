// The class library's exception types: TXBase carries a message (why()), TXOwl is what the window
// layer throws (a missing resource, a control of the wrong kind, no backend installed). The
// process entry catches TXBase, as the class library's start-up code did.
#pragma once

#include <exception>
#include <string>

class TXBase : public std::exception {
 public:
  explicit TXBase(std::string why) : why_(std::move(why)) {}
  const std::string& why() const { return why_; }
  const char* what() const noexcept override { return why_.c_str(); }

 private:
  std::string why_;
};

class TXOwl : public TXBase {
 public:
  using TXBase::TXBase;
};
