// The smallest GTK host app that uses OvJourneySDK: it configures the library,
// shows the eligibility card (its button opens the loan journey) and a button
// for the loan details screen. README's integration section is this file.
//
//   minimal-host --env local:127.0.0.1:8080 --signer http://127.0.0.1:8081/sign --session demo-token
//
// Requests are signed by the app's own backend (--signer), which holds the
// client secret and knows who is signed in by the app's session (--session).
// Start `ovjourney sandbox --port 8080 --client-id minimal-host --return-url
// minimalhost://loan-done` and `ovjourney-signing-backend --port 8081
// --session demo-token=ovdemo:cust-live` first (same secret). Without --env it
// talks to the lender's test system (uat) with the client id below.
#include <gtk/gtk.h>

#include <iostream>
#include <string>
#include <string_view>

#include <ovjourney/ovjourney.hpp>
#include <ovjourney/gtk/eligibility_card_view.hpp>
#include <ovjourney/gtk/gtk_platform.hpp>

namespace {

constexpr const char* kClientId = "minimal-host";
constexpr const char* kReturnUrl = "minimalhost://loan-done";  // registered with the lender for kClientId

// Every request is signed by the app's own backend, which holds the client
// secret and signs only what the customer signed in with `session` may ask
// for; the secret never ships inside the app. A refusal reaches the card's
// onError as an "authorisation" error.
ov::Result<ov::HttpSigner> makeSigner(const std::string& url, const std::string& session) {
  ov::HttpSigner::Options options;
  options.url = url;  // HTTPS; plain HTTP only to this machine, for development
  options.addSession = [session](ov::HttpHeaders& headers) {
    headers.emplace_back("Authorization", "Bearer " + session);
  };
  return ov::HttpSigner::create(options);
}

struct App {
  ov::OvEnvironment environment = ov::OvEnvironment::uat();
  ov::OvCustomer customer{"ovdemo", "cust-live"};  // who the session belongs to
  ov::OvSigner signer;
  std::unique_ptr<ov::gtk::OvEligibilityCardView> card;
};

void activate(GtkApplication* application, App* app) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal host");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 640);
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_start(page, 16);
  gtk_widget_set_margin_end(page, 16);
  gtk_widget_set_margin_top(page, 16);

  // The card checks the holdings when it comes on screen; its button opens
  // the journey over this window.
  app->card = std::make_unique<ov::gtk::OvEligibilityCardView>(ov::OvEligibilityCardInputs{
      .holdings = {{"INF000X00001", 120}, {"INF000X00003", 300}},
      .customer = app->customer,
      .onEligibilityChecked = [](const ov::OvEligibility& e) {
        if (e.isEligible()) std::cout << "limit " << ov::formatINR(e.borrowingPowerPaise()) << std::endl;
      },
      .onJourneyFinished = [](const ov::OvJourneyResult& result) {
        std::cout << "result " << result.description() << std::endl;
      },
      .onError = [](const ov::OvAPIError& error) { std::cout << "error " << error.message << std::endl; },
      .onEvent = [](const std::string& name, const nlohmann::json& payload) {
        std::cout << "event " << name << " " << payload.dump() << std::endl;
      },
  });
  gtk_box_append(GTK_BOX(page), app->card->widget());

  GtkWidget* loan = gtk_button_new_with_label("Your loan");
  g_signal_connect(loan, "clicked", G_CALLBACK(+[](GtkButton* button, App* app) {
                     auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(button)));
                     ov::OvJourney::showLoanDetails(app->customer, ov::gtk::screenFor(window),
                                                    [] { std::cout << "loan screen closed" << std::endl; });
                   }),
                   app);
  gtk_box_append(GTK_BOX(page), loan);

  gtk_window_set_child(GTK_WINDOW(window), page);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  App app;
  std::string signerUrl;
  std::string session;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      // The headers built against, and the library loaded.
      std::cout << "minimal-host built with OvJourneySDK " << OVJOURNEY_VERSION_STRING << ", running "
                << ov::version() << std::endl;
      return 0;
    }
    if (arg == "--env" && i + 1 < argc && std::string_view(argv[i + 1]).rfind("local:", 0) == 0) {
      auto local = ov::OvEnvironment::local(std::string_view(argv[++i]).substr(6));
      if (!local) return std::cerr << "minimal-host: bad --env\n", 2;
      app.environment = *local;  // a sandbox lender; without --env, the lender's test system
      continue;
    }
    if (arg == "--customer-ref" && i + 1 < argc) {
      app.customer = ov::OvCustomer("ovdemo", argv[++i]);
      continue;
    }
    if (arg == "--signer" && i + 1 < argc) {
      signerUrl = argv[++i];
      continue;
    }
    if (arg == "--session" && i + 1 < argc) {
      session = argv[++i];  // in a real app, from its own sign-in
      continue;
    }
    std::cerr << "usage: minimal-host --signer URL --session TOKEN [--env local:HOST:PORT] [--customer-ref REF]"
                 " [--version]\n";
    return 2;
  }
  if (signerUrl.empty() || session.empty()) {
    std::cerr << "minimal-host: give --signer URL (your signing backend) and --session TOKEN\n";
    return 2;
  }
  auto signer = makeSigner(signerUrl, session);
  if (!signer) return std::cerr << "minimal-host: " << signer.error().message << "\n", 2;
  app.signer = signer.value();

  GtkApplication* application = gtk_application_new("com.example.MinimalHost", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, App* app) {
                     ov::gtk::install();  // the GLib main loop becomes the library's UI thread
                     auto configured = ov::OvJourney::configure(app->environment, "Minimal host", kClientId,
                                                                kReturnUrl, app->signer, /*debug=*/false);
                     if (!configured) std::cerr << configured.error().message << std::endl;
                   }),
                   &app);
  g_signal_connect(application, "activate", G_CALLBACK(activate), &app);
  const int status = g_application_run(G_APPLICATION(application), 1, argv);
  app.card.reset();
  g_object_unref(application);
  return status;
}
