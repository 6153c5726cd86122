// Throughput of the data detector's recognisers on prose: ordinary sentences
// of clinical notes and letters with an identifier now and then.
#include "VeilbrookPlatform/DataDetector.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

using veilbrook::DataDetector;

// Numbers that are no identifiers, such as participant counts, a version and a distance, stand
// among real dates, addresses and phone numbers, so the recognisers also spend time on candidates
// to be turned down. Keep the text ASCII: prose() measures its length in characters and calls it
// bytes.
const QStringList kSentences = {
    QStringLiteral("The patient was seen in the outpatient clinic for a routine follow-up of her blood pressure."),
    QStringLiteral("She reports that the headaches have become less frequent since the dose was increased."),
    QStringLiteral("Her daughter, who lives nearby, helps with shopping and drives her to appointments."),
    QStringLiteral("Examination showed a regular pulse, clear lungs and no swelling of the ankles."),
    QStringLiteral("We discussed the results of the recent blood tests, which were within the normal range."),
    QStringLiteral("The plan is to continue the current medication and to review her again in three months."),
    QStringLiteral("He was admitted on 4/14/2021 after a fall at home and discharged two days later."),
    QStringLiteral("Please send the letter to 217 Lovers Lane, Springfield, IL 62704 before the end of the week."),
    QStringLiteral("If anything changes, she can call the ward on (217) 555-0134 or write to the nurse in charge."),
    QStringLiteral("The referral form is available at https://clinic.example.org/referrals and by e-mail."),
    QStringLiteral("Questions about the study may be sent to research.office@example.org at any time."),
    QStringLiteral("He walks about two miles every morning and has stopped smoking, which is very encouraging."),
    QStringLiteral("There were 12 participants in the group, and 9 of them completed all 24 sessions."),
    QStringLiteral("Version 2.3 of the leaflet explains the diet in plain words and with many pictures."),
    QStringLiteral("The next appointment is on Monday, 12 January 2026 at 10:30 am in room 4."),
    QStringLiteral("Her mother had diabetes, and her father was treated for heart disease in his sixties."),
};

QString prose(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 200);
    int i = 0;
    // Whole sentences are added, so the text ends with the one that reaches the size, and the
    // reserve leaves room for it.
    while (text.size() < bytes) {
        text += kSentences[i % kSentences.size()];
        // The counter moves on here, after the sentence was picked. Each fifth sentence ends a
        // paragraph; 16 and 5 share no factor, so the breaks move through the list: after
        // sentences 5, 10 and 15, then after the fourth of the next round.
        text += (++i % 5 == 0) ? QStringLiteral("\n\n") : QStringLiteral(" ");
    }
    return text;
}

// Text and detector are made once before the loop, so building them is not timed. The wrappers
// below exist because a registered function takes just the state.
void detect(benchmark::State& state, std::uint64_t types)
{
    const QString text = prose(256 * 1024);
    const DataDetector detector(types);
    size_t matches = 0;
    for (auto _ : state) {
        // The result is freed at the end of each pass, so its release is part of the time.
        const auto found = detector.matches(text);
        // The text is the same in each pass, so the last count stands for the run. A gain in speed
        // that comes with a changed count is not the same work done faster.
        matches = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
    state.counters["matches"] = double(matches);
}

void BM_Dates(benchmark::State& state)
{
    detect(state, DataDetector::date);
}
void BM_Addresses(benchmark::State& state)
{
    detect(state, DataDetector::address);
}
void BM_Links(benchmark::State& state)
{
    detect(state, DataDetector::link);
}
void BM_PhoneNumbers(benchmark::State& state)
{
    detect(state, DataDetector::phoneNumber);
}
// Read beside the four single runs: the gap between their sum and this time shows what the
// detector gains or loses by looking for the kinds together.
void BM_AllFourTogether(benchmark::State& state)
{
    detect(state, DataDetector::allTypes);
}

BENCHMARK(BM_Dates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Addresses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Links)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFourTogether)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
