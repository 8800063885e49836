// The web-service errors: codes, texts and that every one is an oxException.

#include <gtest/gtest.h>

#include <functional>

#include "base/oxWSExceptions.h"

// Each case is caught as oxException, so a class not derived from it would escape the catch and
// fail the test. A custom text gets a full stop appended when it lacks one, and
// TooManyFailedLogins writes "second" for 1 and "seconds" otherwise.
TEST(oxWSExceptions, CodesAndTexts) {
    const struct {
        std::function<void()> raise;
        uint16_t code;
        const char* text;
    } theCases[] = {
        {[] { throw ox::ws::InvalidCommand(); }, 5001, "Invalid command."},
        {[] { throw ox::ws::InvalidCommand("Invalid REST command."); }, 5001, "Invalid REST command."},
        {[] { throw ox::ws::MissingSessionID(); }, 5002, "Missing Session ID."},
        {[] { throw ox::ws::MissingSessionID("Session ID missing"); }, 5002, "Session ID missing."},
        {[] { throw ox::ws::InvalidOrExpiredSession(); }, 5003, "Invalid or expired session."},
        {[] { throw ox::ws::InvalidOrExpiredSession("Invalid or expired session specified."); }, 5003,
         "Invalid or expired session specified."},
        {[] { throw ox::ws::AuthenticationNeeded(); }, 5005, "Authentication needed."},
        {[] { throw ox::ws::TooManyFailedLogins(5); }, 5029,
         "Too many failed logins from this address. Try again in 5 seconds."},
        {[] { throw ox::ws::TooManyFailedLogins(1); }, 5029,
         "Too many failed logins from this address. Try again in 1 second."},
        {[] { throw ox::ws::RequestTooLarge(); }, 5030, "Request is too large to accept."},
        {[] { throw ox::ws::DownloadFailed(); }, 5050, "Download failed."},
        {[] { throw ox::ws::DownloadFailed("Download failed: invalid content."); }, 5050,
         "Download failed: invalid content."},
    };
    for (const auto& theCase : theCases) {
        try {
            theCase.raise();
            // Reached only when the lambda returns normally, which would mean the error was never
            // raised.
            ADD_FAILURE() << "nothing raised";
        } catch (const oxException& theError) {
            // Both the numeric code and the full text are compared, so a changed wording fails as
            // surely as a changed code.
            EXPECT_EQ(theError.errorMessage.getErrorValue(), theCase.code);
            EXPECT_STREQ(theError.what(), theCase.text);
        }
    }
}
