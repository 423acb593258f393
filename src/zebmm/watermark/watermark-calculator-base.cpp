/*
 * Exchanges a calculator's signature checker and certificates, and tells the derived class when a
 * checker goes without a successor.
 */
#include "zebmm/watermark/watermark-calculator-base.h"

namespace zebmm::rtp {

void WatermarkCalculatorBase::SetSignatureChecker(std::shared_ptr<SignatureCheckerBase> checker,
                                                  const CertificateMap& certificates)
{
    // Worked out before the move overwrites the old checker. The hook runs last, so it already
    // finds the new checker and certificates in place.
    const bool removed = m_signatureChecker && !checker;
    m_signatureChecker = std::move(checker);
    if (&certificates != &m_certificates)
        m_certificates = certificates;
    if (removed)
        SignatureCheckerRemoved();
}

} // namespace zebmm::rtp
