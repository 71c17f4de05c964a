#pragma once
// The partner's customer as the partner knows them. Nothing is trimmed or
// validated here; the operations that send these fields do that.

#include <optional>
#include <string>
#include <utility>

namespace ov {

class OvCustomer {
 public:
  OvCustomer(std::string externalPartnerId, std::string customerRef,
             std::optional<std::string> mobile = std::nullopt,
             std::optional<std::string> email = std::nullopt,
             std::optional<std::string> pan = std::nullopt,
             std::optional<std::string> boid = std::nullopt)
      : externalPartnerId_(std::move(externalPartnerId)),
        customerRef_(std::move(customerRef)),
        mobile_(std::move(mobile)),
        email_(std::move(email)),
        pan_(std::move(pan)),
        boid_(std::move(boid)) {}

  // Partner-side id of this customer record ("ExternalPartnerId" / "externalPartnerId").
  const std::string& externalPartnerId() const { return externalPartnerId_; }
  // The partner's reference for the customer ("ExternalCustomerRef" / "externalCustomerId").
  const std::string& customerRef() const { return customerRef_; }
  const std::optional<std::string>& mobile() const { return mobile_; }
  const std::optional<std::string>& email() const { return email_; }
  // Indian tax identity number.
  const std::optional<std::string>& pan() const { return pan_; }
  // Depository beneficiary-owner id.
  const std::optional<std::string>& boid() const { return boid_; }

  // Field by field; an absent optional differs from a present empty one.
  friend bool operator==(const OvCustomer&, const OvCustomer&) = default;

 private:
  std::string externalPartnerId_;
  std::string customerRef_;
  std::optional<std::string> mobile_;
  std::optional<std::string> email_;
  std::optional<std::string> pan_;
  std::optional<std::string> boid_;
};

}  // namespace ov
