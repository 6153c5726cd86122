#include "Text/PhoneNumberRecognizer.h"

#include "Support/RecognizerTestSupport.h"

#include <gtest/gtest.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <list>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veilbrook {
namespace {

using testing::kShiftingPrefix;
using testing::RecognizerCase;

class PhoneNumberRecognizerCases : public ::testing::TestWithParam<RecognizerCase> { };

TEST_P(PhoneNumberRecognizerCases, FindsExactlyThePhoneNumbers)
{
    const RecognizerCase& c = GetParam();
    const QString text = kShiftingPrefix + QString::fromUtf8(c.text);
    const auto found = detect::PhoneNumberRecognizer("US").find(text);
    EXPECT_EQ(testing::matchedTexts(text, found, DataDetectorMatch::Kind::phoneNumber), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Positives, PhoneNumberRecognizerCases,
    ::testing::Values(RecognizerCase { "call (579) 888-3058 today", { "(579) 888-3058" } },
        RecognizerCase { "cell 618-226-1460, desk 905.674.3793", { "618-226-1460", "905.674.3793" } },
        RecognizerCase { "Fax: 463-612-6138x036\n", { "463-612-6138x036" } },
        RecognizerCase {
            "reach me on +41 (0)85 806 98 67 or +447700 921 916", { "+41 (0)85 806 98 67", "+447700 921 916" } },
        RecognizerCase { "intl 001-253-366-9781 ok", { "001-253-366-9781" } },
        RecognizerCase { "Phone:\n60-56-85-91\n", { "60-56-85-91" } },
        RecognizerCase { "They're not answering at 78 651 450", { "78 651 450" } },
        RecognizerCase { "registered 07700 063 966 yesterday", { "07700 063 966" } },
        RecognizerCase { "number (37) 788-063 given", { "(37) 788-063" } },
        RecognizerCase { "9469 9966 office", { "9469 9966" } },
        RecognizerCase { "Patient called 555-867-5309 twice", { "555-867-5309" } },
        RecognizerCase { "son at (555) 010-4477, daughter 1-555-123-4567", { "(555) 010-4477", "1-555-123-4567" } },
        // Seven digits valid in one country sharing the code; a shorter run the library is spared must still
        // be found when a wider reading takes it.
        RecognizerCase { "line 310-1234 open", { "310-1234" } },
        RecognizerCase { "dial 01144 20 7946 0958", { "01144 20 7946 0958" } },
        // A number written just before, with only a space between, joins the phone number into one run that
        // holds no number as a whole.
        RecognizerCase { "DOB 03/04/1961 (415) 555-0132", { "(415) 555-0132" } },
        RecognizerCase { "seen 1/1/98 (415) 555-0132.", { "(415) 555-0132" } },
        RecognizerCase { "MRN 12345678 (415) 555-0132 ext. 12", { "(415) 555-0132 ext. 12" } },
        RecognizerCase { "10.20.30.40 415-555-0132", { "415-555-0132" } },
        // And one written just after it: the run is read up to each of its spaces.
        RecognizerCase { "left (415) 555-0132 2269 for her", { "(415) 555-0132" } },
        RecognizerCase { "numbers 415 555 0132 415 555 0133", { "415 555 0132", "415 555 0133" } }));

INSTANTIATE_TEST_SUITE_P(NearMisses, PhoneNumberRecognizerCases,
    ::testing::Values(RecognizerCase { "order 1234567 shipped", {} },
        RecognizerCase { "server 172.61.42.192 down", {} }, RecognizerCase { "card 4111 1111 1111 1111", {} },
        RecognizerCase { "total 12 345 678 units", {} }, RecognizerCase { "code ABC1234567 and 555-12", {} },
        RecognizerCase { "in 1990 2000 3000 steps", {} }, RecognizerCase { "lot 555-867.5309 mixed", {} },
        RecognizerCase { "ref 555-8675-309 odd", {} }, RecognizerCase { "line 210-1234 open", {} }));

// Shift times, blood gases, blood counts and blood pressure ranges of a note
// are no phone numbers; the same digits beside a word of contact still are.
INSTANTIATE_TEST_SUITE_P(ClinicalFigures, PhoneNumberRecognizerCases,
    ::testing::Values(RecognizerCase { "SICU RN note 0700-1900\nNEURO: alert", {} },
        RecognizerCase { "tube feeds overnight (2000-0800), recheck", {} },
        RecognizerCase { "slept 0100-0500 after melatonin", {} },
        RecognizerCase { "ABG 0630 7.33/46/80/24 after rate up", {} },
        RecognizerCase { "H/H 0600 7.9/23.8, 1200 8.0/24.0", {} },
        RecognizerCase { "sbp ranged 118-142/62-78 overnight", {} },
        RecognizerCase { "BP 128/74 (112-140/60-80), RR 18", {} }, RecognizerCase { "BNP 1480 (2340 on admit).", {} },
        RecognizerCase { "call 0700-1900 for the charge nurse", { "0700-1900" } },
        RecognizerCase { "call 617-555-0148 after 5", { "617-555-0148" } },
        RecognizerCase { "cell (617) 555 0148", { "(617) 555 0148" } },
        RecognizerCase { "Telefon 089/123.45-67", { "089/123.45-67" } }));

// Whether the recognizer reads the number as one run: at most three
// separators or brackets in a row, brackets neither nested nor left closing.
bool oneRun(const std::string& number)
{
    int between = 0;
    bool open = false;
    for (const char c : number.substr(number.rfind('+', 0) == 0 ? 1 : 0)) {
        if (c >= '0' && c <= '9') {
            between = 0;
            continue;
        }
        if ((c == '(' && open) || (c == ')' && !open) || ++between > 3)
            return false;
        if (c == '(' || c == ')')
            open = c == '(';
    }
    return true;
}

// Four dot-separated numbers up to 255: read as a network address.
bool networkAddress(const std::string& address)
{
    int parts = 0;
    for (size_t at = 0; at <= address.size(); ++parts) {
        const size_t dot = std::min(address.find('.', at), address.size());
        const std::string part = address.substr(at, dot - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos
            || std::stoi(part) > 255)
            return false;
        at = dot + 1;
    }
    return parts == 4;
}

// What the phone library's matcher finds in `run` alone, read for `region`.
std::vector<std::string> libraryMatches(const std::string& run, const std::string& region)
{
    using i18n::phonenumbers::PhoneNumberMatch;
    using i18n::phonenumbers::PhoneNumberMatcher;
    PhoneNumberMatcher matcher(
        *i18n::phonenumbers::PhoneNumberUtil::GetInstance(), run, region, PhoneNumberMatcher::VALID, 16);
    std::vector<std::string> found;
    while (matcher.HasNext()) {
        PhoneNumberMatch m;
        if (!matcher.Next(&m))
            break;
        found.push_back(m.raw_string());
    }
    return found;
}

// A run the phone library's matcher finds numbers in is reported as it finds
// them, however the recognizer narrows down the runs it hands over or reuses
// what it read: runs made from the example numbers of many countries, altered
// and written with national and international prefixes, brackets, separators
// and extensions, each compared with the matcher over the run alone.
TEST(PhoneNumberRecognizer, ReportsWhatThePhoneLibraryFindsInARun)
{
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    const std::vector<std::string> regions = { "US", "CA", "GB", "IE", "FR", "BE", "CH", "LU", "DE", "AT", "IT", "ES",
        "PT", "BR", "NL", "SE", "AU", "IN", "JP", "MX", "AG", "VA" };
    const std::vector<PhoneNumberUtil::PhoneNumberType> types = { PhoneNumberUtil::FIXED_LINE, PhoneNumberUtil::MOBILE,
        PhoneNumberUtil::TOLL_FREE, PhoneNumberUtil::PREMIUM_RATE, PhoneNumberUtil::SHARED_COST, PhoneNumberUtil::VOIP,
        PhoneNumberUtil::UAN };
    const std::vector<std::string> separators = { " ", "-", ".", "/", "", " - " };
    std::mt19937 random(35);
    auto pick
        = [&](const auto& items) { return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random)]; };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    auto digit = [&] { return char('0' + std::uniform_int_distribution<int>(0, 9)(random)); };

    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string region = pick(regions);
        const std::string source = chance(0.6) ? region : pick(regions);
        PhoneNumber example;
        if (!util.GetExampleNumberForType(source, pick(types), &example))
            continue;
        std::string digits;
        util.GetNationalSignificantNumber(example, &digits);
        if (chance(0.4))
            digits[std::uniform_int_distribution<size_t>(0, digits.size() - 1)(random)] = digit();
        if (chance(0.1))
            digits.insert(
                digits.begin() + std::uniform_int_distribution<long>(0, long(digits.size()))(random), digit());
        std::string run;
        for (size_t at = 0; at < digits.size();) {
            const size_t length = std::uniform_int_distribution<size_t>(1, 4)(random);
            const std::string group = digits.substr(at, length);
            run += at == 0 && chance(0.15) ? "(" + group + ")" : (at == 0 ? "" : pick(separators)) + group;
            at += length;
        }
        std::string nationalPrefix;
        util.GetNddPrefixForRegion(source, true, &nationalPrefix);
        const std::string countryCode = std::to_string(example.country_code());
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
            if (!nationalPrefix.empty())
                run = nationalPrefix + pick(separators) + run;
            break;
        case 1:
            run = "+" + countryCode + pick(std::vector<std::string> { " ", "-", " (0)" }) + run;
            break;
        case 2:
            run = pick(std::vector<std::string> { "00", "011" }) + pick(separators) + countryCode + " " + run;
            break;
        case 3:
            run = countryCode + pick(separators) + (chance(0.3) ? nationalPrefix + pick(separators) : "") + run;
            break;
        default:
            break;
        }
        // Runs of 7 to 15 digits; others are not read as phone numbers at all.
        const auto runDigits = std::count_if(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (runDigits < 7 || runDigits > 15 || !oneRun(run) || networkAddress(run))
            continue;
        if (chance(0.08))
            run += pick(std::vector<std::string> { "x", " ext. ", " #" }) + std::to_string(random() % 9999 + 1);

        const std::vector<std::string> expected = libraryMatches(run, region);
        if (expected.empty())
            continue;
        // Twice in one text: the second reading reuses the first.
        const QString text = QString::fromStdString("see " + run + " now, again " + run + " later");
        std::vector<std::string> twice = expected;
        twice.insert(twice.end(), expected.begin(), expected.end());
        EXPECT_EQ(testing::matchedTexts(
                      text, detect::PhoneNumberRecognizer(region).find(text), DataDetectorMatch::Kind::phoneNumber),
            twice)
            << region << " " << run;
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

// Every region the phone library knows, reading the numbers of its own
// country code written the national way of each region sharing that code
// (which is where the recognizer works out, for itself, what the library
// strips and which country leads the code): what the matcher finds in a run
// alone is what is reported.
TEST(PhoneNumberRecognizer, ReadsTheNationalNumbersOfEveryRegionAsTheLibraryDoes)
{
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    std::set<std::string> regions;
    util.GetSupportedRegions(&regions);
    int compared = 0;
    for (const std::string& region : regions) {
        std::list<std::string> sharing;
        util.GetRegionCodesForCountryCallingCode(util.GetCountryCodeForRegion(region), &sharing);
        for (const std::string& source : sharing) {
            for (const auto type :
                { PhoneNumberUtil::FIXED_LINE, PhoneNumberUtil::MOBILE, PhoneNumberUtil::TOLL_FREE }) {
                PhoneNumber example;
                if (!util.GetExampleNumberForType(source, type, &example))
                    continue;
                std::string run;
                util.Format(example, PhoneNumberUtil::NATIONAL, &run);
                const auto runDigits
                    = std::count_if(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
                if (runDigits < 7 || runDigits > 15 || !oneRun(run) || networkAddress(run)
                    || run.find_first_not_of("0123456789 -./()") != std::string::npos)
                    continue;
                const std::vector<std::string> expected = libraryMatches(run, region);
                if (expected.empty())
                    continue;
                const QString text = QString::fromStdString("see " + run + " now");
                EXPECT_EQ(testing::matchedTexts(text, detect::PhoneNumberRecognizer(region).find(text),
                              DataDetectorMatch::Kind::phoneNumber),
                    expected)
                    << region << " " << source << " " << run;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 300);
}

// Runs at the edges of what is handed to the phone library: digit counts at
// the limits, prefixes the library strips (or digits that only look like
// them), separators, extensions, "+", digits outside ASCII and numbers broken
// by a line. Each run is read inside a sentence for the United States; where
// the library's matcher finds numbers in the run alone, the row must expect
// exactly those, so sparing the library a run can never lose one.
TEST(PhoneNumberRecognizer, ReadsRunsAtTheEdgesAsTheLibraryDoes)
{
    struct Row {
        const char* run;
        std::vector<std::string> expected;
        bool asciiDigits = true;
    };
    const std::vector<Row> rows = {
        // Seven digits is the shortest run read, fifteen the longest.
        { "310-1234", { "310-1234" } },
        { "310-123", {} },
        { "011 44 20 7946 0958", { "011 44 20 7946 0958" } },
        // Where the library finds nothing in the whole run, a number starting at a later word of it is still
        // found.
        { "0011 44 20 7946 0958", { "20 7946 0958" } },
        { "415555013", {} },
        // The country code and national prefix "1" are stripped only where a
        // group begins with them.
        { "1 415 555 0132", { "1 415 555 0132" } },
        { "14155550132", { "14155550132" } },
        { "114155550132", { "114155550132" } },
        { "1-1-415-555-0132", { "1-1-415-555-0132" } },
        { "504155550132", {} },
        { "24155550132", {} },
        { "50 415 555 0132", { "415 555 0132" } },
        { "503802053770", {} },
        { "06802987063", {} },
        // A candidate the library turns down is read again in parts split
        // at spaces, slashes, full stops and brackets, but not at a hyphen
        // alone.
        { "12 (415)555-0132", { "(415)555-0132" } },
        { "12-(415)555-0132", { "(415)555-0132" } },
        { "99-415-555-0132", {} },
        { "001-518-640-0854", { "001-518-640-0854" } }, // by the fallback checks
        // Separators, alone and mixed, up to three in a row.
        { "415.555.0132", { "415.555.0132" } },
        { "415/555/0132", { "415/555/0132" } },
        { "415 - 555 - 0132", { "415 - 555 - 0132" } },
        { "415\u00A0555\u00A00132", { "415\u00A0555\u00A00132" } },
        { "415\u2013555\u20130132", { "415\u2013555\u20130132" } },
        { "(415)555-0132", { "(415)555-0132" } },
        // Extensions.
        { "415-555-0132 ext. 12", { "415-555-0132 ext. 12" } },
        { "415-555-0132x12", { "415-555-0132x12" } },
        { "415-555-0132 #12", { "415-555-0132 #12" } },
        { "415-555-0132 x 12", { "415-555-0132 x 12" } },
        { "503802053770 x12", {} },
        { "259.735.7502x459", { "259.735.7502x459" } }, // by the fallback checks
        // Written with "+": the country code is read off the digits after it,
        // across separators, then the national prefix in brackets or not;
        // the group after "+" is read with no other prefix.
        { "+1 415 555 0132", { "+1 415 555 0132" } },
        { "+44 20 7946 0958", { "+44 20 7946 0958" } },
        { "+1-984-182-0190", { "+1-984-182-0190" } },
        { "+46 (0)8 928 571 38", { "+46 (0)8 928 571 38" } },
        { "+4 1 44 668 18 00", { "+4 1 44 668 18 00" } },
        { "+1 1 415 555 0132", { "+1 1 415 555 0132" } },
        { "+1 415 555 0132 x12", { "+1 415 555 0132 x12" } },
        { "+011 44 20 7946 0958", { "+011 44 20 7946 0958" } },
        { "+800 1234 5678", { "+800 1234 5678" } },
        { "+808 1234 5678", { "+808 1234 5678" } },
        { "+0 415 555 0132", { "415 555 0132" } },
        { "+(415) 555-0132", { "(415) 555-0132" } },
        { "+/415/555/0132", { "415/555/0132" } },
        { "+41 415 555 0132", { "415 555 0132" } },
        { "+447700 921 916", { "+447700 921 916" } }, // by the fallback checks
        { "+1-903-140-4508x769", { "+1-903-140-4508x769" } }, // by the fallback checks
        // Runs are made of ASCII digits: digits of other scripts start none,
        // and one next to a run makes it part of a longer word.
        { "\uFF14\uFF11\uFF15-\uFF15\uFF15\uFF15-\uFF10\uFF11\uFF13\uFF12", {}, false },
        { "\u0664\u0661\u0665\u0665\u0665\u0665\u0660\u0661\u0663\u0662", {}, false },
        { "415-555-013\u0662", {}, false },
        // A line break ends a run.
        { "415-555-\n0132", {} },
        { "415 555\n0132", {} },
    };
    for (const Row& row : rows) {
        const QString run = QString::fromUtf8(row.run);
        const QString text = QStringLiteral("see ") + run + QStringLiteral(" now");
        const std::vector<std::string> library = libraryMatches(run.toStdString(), "US");
        if (row.asciiDigits && !library.empty()) {
            EXPECT_EQ(row.expected, library) << row.run;
        }
        EXPECT_EQ(testing::matchedTexts(
                      text, detect::PhoneNumberRecognizer("US").find(text), DataDetectorMatch::Kind::phoneNumber),
            row.expected)
            << row.run;
    }
}

// The runs read are kept from one text to the next, for every thread: what
// one region's recognizer read must not leak into another's findings.
TEST(PhoneNumberRecognizer, FindsTheSameAfterOtherRegionsReadTheSameRuns)
{
    const std::vector<QString> texts
        = { QStringLiteral(u"From abroad: 011 44 20 7946 0958, 020 7946 0958 or 415-555-0132."),
              QStringLiteral(u"Ring 0612345678, fax (030) 1234567, or 06 12 34 56 78."),
              QStringLiteral(u"Tel. 089 1234567 / 0151 23456789") };
    const std::vector<std::string> regions = { "US", "GB", "DE", "FR", "NL" };
    const auto read = [&](const std::string& region) {
        std::vector<std::vector<std::string>> out;
        for (const QString& text : texts)
            out.push_back(testing::matchedTexts(
                text, detect::PhoneNumberRecognizer(region).find(text), DataDetectorMatch::Kind::phoneNumber));
        return out;
    };
    // Each region read first on a thread of its own, then all of them in turn
    // on this thread, twice and in both orders.
    std::vector<std::vector<std::vector<std::string>>> fresh(regions.size());
    for (size_t r = 0; r < regions.size(); ++r)
        std::thread([&] { fresh[r] = read(regions[r]); }).join();
    std::set<std::vector<std::vector<std::string>>> distinct;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < regions.size(); ++k) {
            const size_t r = pass == 0 ? k : regions.size() - 1 - k;
            EXPECT_EQ(read(regions[r]), fresh[r]) << regions[r];
            distinct.insert(fresh[r]);
        }
    }
    EXPECT_GT(distinct.size(), 1u); // the regions do read these texts differently
}

// The checks a run the matcher turns down falls back on are kept too, while a
// text may have only so many numbers checked against every country (past
// that, national grouping alone decides). Numbers valid in no country, at the
// end of a long list, are taken only there: the same end alone, read before
// or after the list, must still turn them down.
TEST(PhoneNumberRecognizer, KeepsTheFallbackChecksWithoutChangingTheFindings)
{
    QString list;
    for (int k = 0; k < 80; ++k) {
        const int n = 1000003 * (k + 7) % 10000000;
        list += QStringLiteral("(9%1) %2 %3 999 99, +%4 %5 %6; ")
                    .arg(k % 9 + 1)
                    .arg(n / 10000, 3, 10, QLatin1Char('0'))
                    .arg(n % 1000, 3, 10, QLatin1Char('0'))
                    .arg(30 + k % 60)
                    .arg(n % 10000, 4, 10, QLatin1Char('0'))
                    .arg(n / 10000, 3, 10, QLatin1Char('0'));
    }
    const QString end = QStringLiteral("0 0000 0000; (0) 000 0000; 0000 0000.");
    list += end;
    const auto read = [](const QString& text) {
        return testing::matchedTexts(
            text, detect::PhoneNumberRecognizer("US").find(text), DataDetectorMatch::Kind::phoneNumber);
    };
    std::vector<std::string> fresh;
    std::vector<std::string> freshEnd;
    std::thread([&] { fresh = read(list); }).join();
    std::thread([&] { freshEnd = read(end); }).join();
    EXPECT_EQ(std::vector<std::string>(fresh.end() - 3, fresh.end()),
        std::vector<std::string>({ "0 0000 0000", "(0) 000 0000", "0000 0000" }));
    EXPECT_TRUE(freshEnd.empty());
    std::thread([&] {
        EXPECT_EQ(read(end), freshEnd);
        EXPECT_EQ(read(list), fresh);
        EXPECT_EQ(read(list), fresh);
        EXPECT_EQ(read(end), freshEnd);
    }).join();
}

// Threads reading at once share what was read: each finds what one thread
// alone finds, also while answers kept for others are let go (the text holds
// more distinct runs than are kept).
TEST(PhoneNumberRecognizer, ThreadsReadingAtOnceFindWhatOneThreadFinds)
{
    QString text;
    for (int k = 0; k < 1000; ++k)
        text += QStringLiteral("Ref. 415-2%1-%2, 020 79%3 %4 and 089 12%5.\n")
                    .arg(k % 90 + 10)
                    .arg(k, 4, 10, QLatin1Char('0'))
                    .arg(k % 100, 2, 10, QLatin1Char('0'))
                    .arg(k * 7 % 10000, 4, 10, QLatin1Char('0'))
                    .arg(k * 11 % 100000, 5, 10, QLatin1Char('0'));
    const std::vector<std::string> regions = { "US", "DE", "GB" };
    const auto read = [&](const std::string& region) {
        return testing::matchedTexts(
            text, detect::PhoneNumberRecognizer(region).find(text), DataDetectorMatch::Kind::phoneNumber);
    };
    std::vector<std::vector<std::string>> alone;
    std::thread([&] {
        for (const std::string& region : regions)
            alone.push_back(read(region));
    }).join();
    for (const auto& found : alone)
        EXPECT_EQ(found.size(), 3000u);
    constexpr size_t kThreads = 6;
    std::vector<std::vector<std::vector<std::string>>> together(kThreads);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (size_t k = 0; k < regions.size(); ++k)
                    together[t].push_back(read(regions[(k + t) % regions.size()]));
            });
    }
    for (size_t t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < regions.size(); ++k)
            EXPECT_EQ(together[t][k], alone[(k + t) % regions.size()]) << regions[(k + t) % regions.size()];
    }
}

TEST(PhoneNumberRecognizer, ReadsEachRunWithTheCountriesOfItsOwnParagraph)
{
    // The same national number in paragraphs of alternating languages: only
    // the French ones read it, whichever spans came before.
    const QString english = QStringLiteral("Ref 0142685300 here.\n");
    const QString french = QStringLiteral("Appelez le 0142685300 demain.\n");
    QString text;
    std::vector<LanguageSpan> spans;
    for (const bool isFrench : { false, true, false, false, true, false }) {
        const QString& paragraph = isFrench ? french : english;
        spans.push_back(
            { text.size(), text.size() + paragraph.size(), isFrench ? Language::french : Language::english });
        text += paragraph;
    }
    std::vector<qsizetype> starts;
    for (const DataDetectorMatch& m : detect::PhoneNumberRecognizer("US", spans).find(text))
        starts.push_back(m.start);
    const qsizetype offset = french.indexOf(u'0');
    EXPECT_EQ(starts, (std::vector<qsizetype> { spans[1].start + offset, spans[4].start + offset }));
}

TEST(PhoneNumberRecognizer, DefaultRegionIsATwoLetterCode)
{
    const std::string region = detect::PhoneNumberRecognizer::defaultRegion();
    EXPECT_EQ(region.size(), 2u);
}

} // namespace
} // namespace veilbrook
