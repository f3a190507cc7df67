// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes.
#pragma once

#include <string>

namespace test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Makes it the working directory, and back.
  void enter();
  void leave();

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace test
