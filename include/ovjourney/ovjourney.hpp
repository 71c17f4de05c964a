#pragma once
// Everything a host app needs from the core library, in one include. The GTK
// platform has its own headers under <ovjourney/gtk/>.

#include "ovjourney/card/ov_eligibility_card.hpp"
#include "ovjourney/client.hpp"
#include "ovjourney/format.hpp"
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
#include "ovjourney/query_item.hpp"
#include "ovjourney/result.hpp"
#include "ovjourney/return_link.hpp"
#include "ovjourney/platform/platform.hpp"
