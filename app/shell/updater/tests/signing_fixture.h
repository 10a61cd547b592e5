// Test support for the updater: minisign key pairs and signatures made with Debian's minisign,
// base64 as the build and the manifest carry it.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <string>

#include "engine/platform/testing/scratch.h"

namespace quendry::shell::testing_support {

inline std::string base64_of(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline bool run_quiet(const std::string& command) {
  return std::system(("( " + command + " ) >/dev/null 2>&1 </dev/null").c_str()) == 0;
}

struct MinisignPair {
  std::string public_file;  // path
  std::string secret_file;  // path
};

inline MinisignPair make_minisign_pair(const std::string& dir, const std::string& name) {
  MinisignPair pair{dir + "/" + name + ".pub", dir + "/" + name + ".key"};
  if (!run_quiet("minisign -G -W -f -p '" + pair.public_file + "' -s '" + pair.secret_file + "'")) {
    std::abort();
  }
  return pair;
}

enum class SignForm { Prehashed, Legacy };

// The text of the .minisig file for `data_file`.
inline std::string minisign_signature(const MinisignPair& pair, const std::string& data_file,
                                      SignForm form, const std::string& trusted = "release") {
  const std::string sig = data_file + ".minisig";
  const std::string legacy = form == SignForm::Legacy ? " -l" : "";
  if (!run_quiet("minisign -S" + legacy + " -s '" + pair.secret_file + "' -m '" + data_file +
                 "' -x '" + sig + "' -t '" + trusted + "'")) {
    std::abort();
  }
  return quendry::testing::read_file(sig);
}

}  // namespace quendry::shell::testing_support
