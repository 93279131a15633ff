// The words of the privacy policy this build carries. A change that matters also raises
// `PrivacyPolicy::version`, so that everyone is asked again.
#include "uploads/PrivacyAgreement.h"

namespace cantavo {

// The text is built on the first call and lives until the program ends, so a caller may keep the
// reference. Nothing compares the words themselves: isCurrent() looks only at the version, and an
// edit here without a new version leaves every earlier agreement standing.
const std::string& PrivacyPolicy::introduction() {
    // The compiler joins the adjacent literals with nothing between them, so each one that is
    // continued ends with its own space; without it "updates and " and "support" would run
    // together. The result is a single paragraph without line breaks. What it says about uploading
    // sessions is repeated under "Information we collect" and "Your rights and choices", so the
    // three places change together.
    static const std::string text =
        "This policy covers the Cantavo application and the services that support it: sign-in, updates and "
        "support. Captions are made on your computer; the sermon's audio and video do not leave it while captions "
        "run. Each session's subtitles and recording are uploaded so that your church's volunteers can correct "
        "them, unless you turn that off in Settings.";
    return text;
}

// Several statements depend on each other across the sections and must be edited together. "Four
// exceptions" counts the four paragraphs that follow it; the last paragraph of that section is not
// one of them. The 6 months for session logs stand under both "Helping improve Cantavo (optional)"
// and "Data retention". The plain HTTP of the local stream feed in the first section is the
// exception that "Security" names. "Changes to this policy" speaks of an effective date at the
// top: that date is not in these texts but in PrivacyPolicy::effectiveDate, so a new version needs
// a look at that constant too.
const std::vector<PrivacyPolicy::Section>& PrivacyPolicy::sections() {
    // Each entry is a title and then its paragraphs in one pair of braces, and the vector keeps
    // the order written here. A comma ends a paragraph; literals without one between them are
    // joined, so a forgotten comma merges two paragraphs and still compiles. A second pair of
    // braces around the paragraphs is just as quiet: with two texts, as in "How we use it", they
    // would be taken as the begin and end of one string. A new title must differ from all the
    // others, because the title is what names a section.
    static const std::vector<Section> sections{
        {"What stays on your computer",
         {"Recognition and translation run on your computer, with models downloaded once. Audio, video and the "
          "recognized and translated text are not sent anywhere while captions run, with four exceptions.",
          "The local stream feed, off until you turn it on, serves captions over plain HTTP on your church's own "
          "network.",
          "The stream feed for phones, off until you turn it on, passes only the projector's captions, lyrics and "
          "verses through our server; the phone page keeps nothing on the phone. A phone's own problem report "
          "carries browser details and the page's log, never caption text, and is deleted after 30 days.",
          "A problem report is sent only when you press Send; it may include a picture of the window and the line "
          "you reported.",
          "During a playlist with session logs on, the finished video's session log and subtitle details are sent.",
          "Subtitle files, recordings and session logs are saved on your computer."}},
        {"Information we collect",
         {"Your account: the e-mail you sign in with, your account ID, an identifier of this computer, its model, "
          "the app version and the consent choices made on this computer.",
          "Usage counts, unless you turn them off: versions, hardware and system facts, engine load times, counts "
          "per session, speeds and power state, memory use, sound measurements, and during worship the song "
          "titles and how quickly lines were followed. Never what was said, captions, audio, user or computer "
          "names, serial numbers or network addresses.",
          "Session logs, only with the separate choice to send them.",
          "Crash reports, with problem reports, and with the log of a session that stopped unexpectedly when "
          "session logs are on.",
          "Problem reports and screenshots, only when you ask us to look at a problem.",
          "Sermon preparation, when it is saved while session logs are on.",
          "Worship songs when you share or sync them, and song look-ups.",
          "Sessions for correction after each session, unless you turn that off; an Audio Input session goes "
          "with its compressed recording, which only your church's own people can read.",
          "Update checks, which carry the app version."}},
        {"How we use it",
         {"To sign you in, deliver updates, answer problem reports and improve recognition and translation.",
          "We do not sell your information and do not use it for advertising."}},
        {"Artificial Intelligence",
         {"The speech and translation models run on your computer. No sermon audio or text goes to any AI service "
          "while captions run.",
          "The models and their licences are listed in the acknowledgements."}},
        {"Helping improve Cantavo (optional)",
         {"Sending session logs is a choice separate from agreeing to this policy, and you can change it in "
          "Settings at any time.",
          "What is sent: the session's log with its timings and errors, its subtitle details, and after worship "
          "what was heard of the singing, the worship plan and the slide changes, together with your account and "
          "this computer's identifier. Never audio or video.",
          "Sermon text can include sensitive details, such as names or prayer requests.",
          "Corrections found in the logs go into language pack updates for everyone. No personal names and no "
          "church's own songs go into other churches' packs.",
          "Logs are deleted 6 months after they are sent, sooner once reviewed."}},
        {"Third parties",
         {"We use outside services for hosting and storage of our service, for delivering sign-in e-mails, and an "
          "AI service to review logs and reports, with settings that keep them out of its model training. "
          "Planning Center, the video site you caption from, the model hub used when our own copy of a model "
          "fails, and the lyrics sites of song look-ups receive what you ask them for.",
          "Information may be processed in other countries than yours.",
          "We disclose information only when the law requires it, or to providers working for us."}},
        {"Data retention",
         {"Session logs and problem reports: 6 months, sooner once reviewed. Sessions for correction: 12 months. "
          "Usage counts: 13 months. Account information: while the account is in use.",
          "The phone feed's text is removed when the session stops or within 15 minutes of the last change; "
          "backups keep it up to 30 days. Feed statistics: 13 months."}},
        {"Your rights and choices",
         {"Usage counts, session logs and sessions for correction can be turned off in Settings.",
          "You may ask to see, correct or delete your information, or withdraw your consent, through Help › Report "
          "a Problem or the contact page of our web site.",
          "Deleting the app stops all collection.",
          "Residents of California have the rights the California Consumer Privacy Act gives them, and we honour "
          "them."}},
        {"Children", {"Cantavo is not meant for children under 13. We do not knowingly collect children's information."}},
        {"Security",
         {"Everything sent over the internet uses HTTPS, except the local stream feed on your church's network.",
          "The sign-in token is kept in a file only you can read. Language packs are signed. Logs and sessions for "
          "correction are kept in private stores."}},
        {"Changes to this policy",
         {"When this policy changes in a way that matters, Cantavo shows it again and asks for your agreement "
          "before you continue. The effective date is at the top."}},
        {"Your consent",
         {"By choosing Agree you agree to this policy. Sending session logs is a separate, optional choice in the "
          "same window. Usage counts can be turned off. You can change both in Settings."}},
        {"Contact", {"Use Help › Report a Problem in the app, or the contact page of our web site."}},
    };
    // The same vector is returned on every call and is never changed after it is built, so
    // references to it and to its sections stay valid while the program runs.
    return sections;
}

}  // namespace cantavo
