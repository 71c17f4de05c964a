#include "acme_backend.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include <ovjourney/http_signer.hpp>
#include <ovjourney_sandbox/signing.hpp>

namespace acme {

namespace {

constexpr const char* kProgram = "ovjourney-signing-backend";

bool executable(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE); }

// Installed beside the app; in a build tree, where CMake built it; else on PATH.
std::string findProgram() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    gchar* dir = g_path_get_dirname(self);
    std::string beside = std::string(dir) + "/" + kProgram;
    g_free(dir);
    if (executable(beside)) return beside;
  }
#ifdef ACME_SIGNING_BACKEND
  if (executable(ACME_SIGNING_BACKEND)) return ACME_SIGNING_BACKEND;
#endif
  gchar* found = g_find_program_in_path(kProgram);
  std::string out = found ? found : "";
  g_free(found);
  return out;
}

// The server ends with the app, even when the app is killed.
void endWithParent(gpointer parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != static_cast<pid_t>(GPOINTER_TO_INT(parent))) _exit(1);
}

}  // namespace

std::unique_ptr<AcmeBackend> AcmeBackend::start(const Launch& launch) {
  const std::string program = findProgram();
  if (program.empty()) throw std::runtime_error(std::string("Acme's signing server (") + kProgram + ") is not installed.");

  // This run's session: what Acme's own sign-in would have given the app.
  const std::string session = ovsandbox::randomHex(16);
  std::vector<std::string> args = {program, "--session",
                                   session + "=" + launch.partnerId + ":" + launch.customerRef};
  if (launch.secret.empty() && launch.secretFile) args.insert(args.end(), {"--secret-file", *launch.secretFile});
  std::vector<const gchar*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  // Its log lines (who asked for what) go to the app's standard error.
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  if (!launch.secret.empty()) g_subprocess_launcher_setenv(launcher, "OVJOURNEY_SECRET", launch.secret.c_str(), TRUE);
  g_subprocess_launcher_set_child_setup(launcher, endWithParent, GINT_TO_POINTER(getpid()), nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (!process) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("Couldn't start Acme's signing server: " + why);
  }

  std::unique_ptr<AcmeBackend> backend(new AcmeBackend());
  backend->process_ = process;
  backend->customer_ = launch.partnerId + "/" + launch.customerRef;
  // Its first line is its address; a server that cannot start says why on
  // standard error and ends, and the line never comes.
  backend->output_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
  gchar* line = g_data_input_stream_read_line(backend->output_, nullptr, nullptr, nullptr);
  backend->url_ = line ? line : "";
  g_free(line);
  if (backend->url_.empty()) throw std::runtime_error("Acme's signing server did not start.");

  ov::HttpSigner::Options options;
  options.url = backend->url_;
  options.addSession = [session](ov::HttpHeaders& headers) {
    headers.emplace_back("Authorization", "Bearer " + session);
  };
  auto signer = ov::HttpSigner::create(options);
  if (!signer) throw std::runtime_error(signer.error().message);
  backend->signer_ = signer.value();
  return backend;
}

AcmeBackend::~AcmeBackend() {
  if (process_) {
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  if (output_) g_object_unref(output_);
}

std::string AcmeBackend::description() const {
  return "Acme's signing server at " + url_ + ", signing for " + customer_;
}

}  // namespace acme
