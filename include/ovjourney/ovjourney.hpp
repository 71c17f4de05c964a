#pragma once
// OvJourneySDK in one include: everything a host app uses from the core
// library (link OvJourneySDK::ovjourney, or pkg-config ovjourney).
//
//   OvJourney            configure, checkEligibility, signInLink, launch,
//                        resumePending, fetchLoanDetails, showLoanDetails
//   Client               an independent instance with the same calls
//   OvEnvironment, OvCustomer, OvHolding
//                        what the calls take
//   OvEligibility, OvLoanDetails, OvJourneyResult, OvAPIError
//                        what they give; the journey's events arrive through
//                        an OvJourneyEventCallback
//   OvSigner, OvSignRequest
//                        the signing function the host provides
//   HttpSigner           a signer that asks the host's own backend
//   OvEligibilityCard, OvCardStyle, OvCardTexts
//                        the eligibility card's state, look and texts
//   formatINR, ReturnLink, setLogHandler, ui::setLocalizer, version()
//
// The GTK4 platform has its own headers (link OvJourneySDK::ovjourney-gtk, or
// pkg-config ovjourney-gtk): <ovjourney/gtk/gtk_platform.hpp> (install, the
// screen for a window) and <ovjourney/gtk/eligibility_card_view.hpp> (the card
// as a widget). Test support is <ovjourney/testing/...> (OvJourneySDK::testing).

#include "ovjourney/card/ov_card_style.hpp"
#include "ovjourney/card/ov_card_texts.hpp"
#include "ovjourney/card/ov_eligibility_card.hpp"
#include "ovjourney/client.hpp"
#include "ovjourney/format.hpp"
#include "ovjourney/http_signer.hpp"
#include "ovjourney/log.hpp"
#include "ovjourney/ov_api_error.hpp"
#include "ovjourney/ov_customer.hpp"
#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ov_environment.hpp"
#include "ovjourney/ov_error.hpp"
#include "ovjourney/ov_holding.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney/ov_journey_event.hpp"
#include "ovjourney/ov_journey_result.hpp"
#include "ovjourney/ov_loan_details.hpp"
#include "ovjourney/ov_sign_request.hpp"
#include "ovjourney/ov_signer.hpp"
#include "ovjourney/platform/platform.hpp"
#include "ovjourney/query_item.hpp"
#include "ovjourney/result.hpp"
#include "ovjourney/return_link.hpp"
#include "ovjourney/ui/localizer.hpp"
#include "ovjourney/ui/view.hpp"
#include "ovjourney/version.hpp"
