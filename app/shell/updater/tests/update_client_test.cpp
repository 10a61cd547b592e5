// The update check and install against a local HTTPS server (openssl s_server on 127.0.0.1 with
// a throwaway CA): versions, HTTPS-only downloads and redirects, certificates, caps, and an
// install that replaces the target only with a correctly signed file.
#include "app/shell/updater/update_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/updater/tests/signing_fixture.h"

namespace quendry::shell {
namespace {

using namespace testing_support;
using quendry::testing::inode_of;
using quendry::testing::names_in;
using quendry::testing::read_file;
using quendry::testing::Scratch;
using quendry::testing::write_file;

// openssl s_server -HTTP: each file under `root` holds a whole HTTP response.
class LocalHttpsServer {
 public:
  // Forks openssl s_server to serve files from root over HTTPS on a port the system picks on
  // loopback. The child's stdout and stderr go into a pipe, which the parent reads to learn the
  // port.
  LocalHttpsServer(const std::string& root, const std::string& cert, const std::string& key) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::close(out[0]);
      // If chdir or exec fails, the child exits. The pipe then closes, read returns 0, port_ stays
      // 0, and SetUpTestSuite's ASSERT_GT reports it.
      if (::chdir(root.c_str()) != 0) ::_exit(127);
      ::execlp("openssl", "openssl", "s_server", "-HTTP", "-accept", "127.0.0.1:0", "-cert",
               cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // Ready once it says where it listens: "ACCEPT 127.0.0.1:<port>".
    std::string said;
    char c;
    // Bytes are read one at a time so nothing past the line is consumed. Reading stops at the
    // first newline after the ACCEPT prefix.
    while (::read(out[0], &c, 1) == 1) {
      said += c;
      const auto at = said.find("ACCEPT 127.0.0.1:");
      if (at != std::string::npos && c == '\n') {
        port_ = std::stoi(said.substr(at + 17));
        break;
      }
    }
    // The read end stays open so the server's later writes still have a reader.
    output_ = out[0];
  }
  // SIGTERM is followed by waitpid so no zombie is left, and the pipe is closed only after the
  // child has exited.
  ~LocalHttpsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
};

// The file holds the whole HTTP response, which s_server -HTTP sends as it is. Content-Length
// gives the client the announced total that progress callbacks receive.
std::string http_response(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A manifest with a single linux-x86_64 entry. Values are inserted without escaping, so they must
// not contain quotes or backslashes.
std::string manifest(const std::string& version, const std::string& url,
                     const std::string& signature) {
  return R"({"version":")" + version + R"(","notes":"n","platforms":{"linux-x86_64":{"url":")" +
         url + R"(","signature":")" + signature + R"("}}})";
}

class UpdateClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new Scratch();
    const std::string d = dir_->path();
    ASSERT_TRUE(run_quiet("cd '" + d +
                          "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                          "-nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quendry test CA'"
                          " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                          "-keyout srv.key -out srv.csr -subj '/CN=127.0.0.1'"
                          " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext"
                          " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key "
                          "-CAcreateserial -out srv.pem -days 2 -extfile ext"));
    // The directory that the manifest files below are written into.
    std::filesystem::create_directories(d + "/www/quendry/store");
    server_ = new LocalHttpsServer(d + "/www", d + "/srv.pem", d + "/srv.key");
    ASSERT_GT(server_->port(), 0);
    pair_ = new MinisignPair(make_minisign_pair(d, "release"));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete pair_;
    delete dir_;
  }

  // The endpoint is the server's origin, the key is base64 of the .pub file, ca_file trusts the
  // throwaway CA, and the target is a per-test file.
  UpdateSettings settings() const {
    return UpdateSettings{server_->origin(), base64_of(read_file(pair_->public_file)),
                          dir_->path() + "/ca.pem", target_};
  }
  void serve(const std::string& path, const std::string& response) {
    write_file(dir_->path() + "/www/" + path, response);
  }
  // A release file served at /release.bin and its signature, as a manifest would name them.
  UpdateOffer publish(const std::string& bytes, const std::string& signed_bytes) {
    const std::string signed_file = scratch_ / "signed.bin";
    write_file(signed_file, signed_bytes);
    const std::string signature = minisign_signature(*pair_, signed_file, SignForm::Prehashed);
    serve("release.bin", http_response(bytes));
    return UpdateOffer{"0.6.0", server_->origin() + "/release.bin", base64_of(signature)};
  }

  static Scratch* dir_;
  static LocalHttpsServer* server_;
  static MinisignPair* pair_;
  Scratch scratch_;
  // Depends on scratch_, which is declared first and therefore initialised first.
  std::string target_ = scratch_ / "quendry";
};

Scratch* UpdateClientTest::dir_ = nullptr;
LocalHttpsServer* UpdateClientTest::server_ = nullptr;
MinisignPair* UpdateClientTest::pair_ = nullptr;

TEST_F(UpdateClientTest, OnlyAStrictlyNewerVersionIsOffered) {
  struct Case {
    const char* version;
    bool offered;
  };
  // The current version is 0.5.6, so equal and older versions are not offered. 0.5.10 is expected
  // to be newer, so parts compare as numbers. A pre-release of 0.5.6 is not offered.
  for (const Case c : {Case{"0.6.0", true}, Case{"0.5.6", false}, Case{"0.5.5", false},
                       Case{"0.5.10", true}, Case{"0.5.6-rc.1", false}, Case{"1.0.0", true}}) {
    serve("quendry/store/latest.json",
          http_response(manifest(c.version, server_->origin() + "/release.bin", "c2ln")));
    auto found = check_for_update(settings(), "0.5.6");
    ASSERT_TRUE(found) << c.version << ": " << found.error();
    EXPECT_EQ(found->has_value(), c.offered) << c.version;
    if (found->has_value()) {
      EXPECT_EQ((*found)->version, c.version);
    }
  }
}

TEST_F(UpdateClientTest, UnconfiguredBuildChecksNothing) {
  UpdateSettings none = settings();
  none.endpoint.clear();
  auto found = check_for_update(none, "0.5.6");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "updates are not configured in this build");
}

TEST_F(UpdateClientTest, PlainHttpRedirectsUntrustedCertificatesAndOversizeAreRefused) {
  serve("quendry/store/latest.json",
        http_response(manifest("0.6.0", server_->origin() + "/release.bin", "c2ln")));
  UpdateSettings plain = settings();
  // The same server reached with the http scheme, refused by the HTTPS prefix check.
  plain.endpoint = "http://127.0.0.1:" + std::to_string(server_->port());
  EXPECT_FALSE(check_for_update(plain, "0.5.6")) << "plain HTTP";

  UpdateSettings untrusted = settings();
  // With no ca_file the system store is used, and it does not know the throwaway CA.
  untrusted.ca_file.clear();
  EXPECT_FALSE(check_for_update(untrusted, "0.5.6")) << "certificate of an unknown CA";

  serve("quendry/store/latest.json",
        "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(server_->port()) +
            "/quendry/store/latest.json\r\n\r\n");
  // The redirect target uses http, which the redirect protocol list refuses.
  EXPECT_FALSE(check_for_update(settings(), "0.5.6")) << "redirect to plain HTTP";

  serve("quendry/store/latest.json",
        http_response(
            manifest("0.6.0", server_->origin() + "/release.bin", std::string(70 * 1024, 'A'))));
  EXPECT_FALSE(check_for_update(settings(), "0.5.6")) << "manifest over 64 KiB";

  serve("quendry/store/hop.json", "HTTP/1.0 302 Found\r\nLocation: " + server_->origin() +
                                      "/quendry/store/real.json\r\n\r\n");
  serve("quendry/store/real.json",
        http_response(manifest("0.6.0", server_->origin() + "/release.bin", "c2ln")));
  // latest redirects to hop, which redirects to real: two redirects, within the limit of 3.
  serve("quendry/store/latest.json",
        "HTTP/1.0 302 Found\r\nLocation: " + server_->origin() + "/quendry/store/hop.json\r\n\r\n");
  auto followed = check_for_update(settings(), "0.5.6");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_TRUE(followed->has_value()) << "HTTPS redirects within the limit are followed";
}

TEST_F(UpdateClientTest, SignedReleaseReplacesTheTarget) {
  write_file(target_, "old program");
  ::chmod(target_.c_str(), 0755);
  const std::string release = quendry::testing::pattern_bytes(300000, 3);
  const UpdateOffer offer = publish(release, release);
  // The counters check each callback: one start, one finish, and chunk sizes that add up to the
  // release size.
  int started = 0, finished = 0;
  std::uint64_t received = 0;
  InstallProgress progress{
      [&](std::optional<std::uint64_t>) { ++started; },
      [&](std::uint64_t chunk, std::optional<std::uint64_t>) { received += chunk; },
      [&] { ++finished; }};
  auto installed = download_and_install(settings(), offer, progress);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(target_), release);
  struct stat info {};
  ASSERT_EQ(::stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(received, release.size());
  // Only the target and the two fixture files remain, so the install leaves no temporary files
  // beside the target.
  EXPECT_EQ(names_in(scratch_.path()),
            (std::vector<std::string>{"quendry", "signed.bin", "signed.bin.minisig"}));
}

TEST_F(UpdateClientTest, BadReleaseLeavesTheTargetAsItWas) {
  write_file(target_, "old program");
  // Checking content and inode together shows the target was neither rewritten nor replaced.
  const ino_t inode = inode_of(target_);
  const std::string release = quendry::testing::pattern_bytes(300000, 3);
  std::string tampered = release;
  tampered[1234] = static_cast<char>(tampered[1234] ^ 0x40);
  struct Case {
    const char* name;
    UpdateOffer offer;
  };
  UpdateOffer not_https = publish(release, release);
  // Replaces the first five characters, "https", with "http" and leaves the rest of the URL
  // unchanged.
  not_https.url.replace(0, 5, "http");
  UpdateOffer bad_signature_text = publish(release, release);
  bad_signature_text.signature = "!!!";
  const Case cases[] = {
      {"signature of other bytes", publish(release, tampered)},
      {"plain HTTP download", not_https},
      {"signature not base64", bad_signature_text},
      {"missing file", UpdateOffer{"0.6.0", server_->origin() + "/absent.bin", "c2ln"}},
  };
  for (const auto& c : cases) {
    // Called with no progress callbacks.
    EXPECT_FALSE(download_and_install(settings(), c.offer, {})) << c.name;
    EXPECT_EQ(read_file(target_), "old program") << c.name;
    EXPECT_EQ(inode_of(target_), inode) << c.name;
    EXPECT_EQ(names_in(scratch_.path()),
              (std::vector<std::string>{"quendry", "signed.bin", "signed.bin.minisig"}))
        << c.name;
  }
}

TEST(UpdateManifestTest, VersionsAndManifestShapes) {
  EXPECT_EQ(is_newer_version("0.6.0", "0.5.6"), true);
  EXPECT_EQ(is_newer_version("0.5.6", "0.5.6"), false);
  // A release counts as newer than a pre-release of the same numbers, and "0.5" is not newer than
  // "0.5.0". Malformed versions give nullopt rather than false.
  EXPECT_EQ(is_newer_version("0.5.6", "0.5.6-beta"), true);
  EXPECT_EQ(is_newer_version("0.5", "0.5.0"), false);
  EXPECT_EQ(is_newer_version("x", "0.5.6"), std::nullopt);
  EXPECT_EQ(is_newer_version("0..1", "0.5.6"), std::nullopt);
  EXPECT_TRUE(parse_update_manifest(manifest("0.6.0", "https://h/f", "s")));
  // The bad manifests are: empty text, a non-object, no platforms, a numeric version, only another
  // platform, and an entry without a signature.
  for (const char* bad :
       {"", "[]", R"({"version":"1"})", R"({"version":1,"platforms":{}})",
        R"({"version":"1","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
        R"({"version":"1","platforms":{"linux-x86_64":{"url":"u"}}})"}) {
    EXPECT_FALSE(parse_update_manifest(bad)) << bad;
  }
}

}  // namespace
}  // namespace quendry::shell
