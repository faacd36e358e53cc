// Wildcard matching over a hit text: textfindbench [repeats, default 20].
//
// Times patterns of many any-runs, the worst form of search input, over texts of 2,000
// characters that they nearly match, with both folds and the word delimiters, and
// reports the matcher's steps per search.

#include "OstTextFind.h"
#include "kesLxComUnicodeMsg.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

void Run(const char* Name, const QString& Pattern, const QString& Text, int Repeats)
{
    TOstTextFindOptionRec option;
    OstMakeTextFindOption(u'*', u'?', 0, KesGetWordDelimiters(), option);
    const win::WORD flags = OstMakeTextFindFlags(true, true);
    int found = 0;
    OstResetTextFindSteps();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < Repeats; ++i) {
        TOstTextFindMatch* list = OstTextFind(Pattern, Text, flags, option, 0, true);
        for (TOstTextFindMatch* m = list; m; m = m->Next)
            ++found;
        OstFreeTextFindList(list);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / Repeats;
    std::printf("%-34s %6lld chars  %8.3f ms/search  %9llu steps/search  %d matches\n", Name,
                static_cast<long long>(Text.size()), ms,
                static_cast<unsigned long long>(OstGetTextFindSteps() / std::uint64_t(Repeats)), found / Repeats);
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString pattern = QStringLiteral("*a*a*a*a*a*b");
    Run("*a*a*a*a*a*b, no b", pattern, QString(2000, u'a'), repeats);
    Run("*a*a*a*a*a*b, b at the end", pattern, QString(1999, u'a') + u'b', repeats);
    Run("*a*a*a*a*a*b, a- b- pairs", pattern, QStringLiteral("a-").repeated(1000), repeats);
    Run("a*b*a*b*a*b*a*b*a*b*c, ab runs", QStringLiteral("a*b*a*b*a*b*a*b*a*b*c"),
        QStringLiteral("ab").repeated(1000), repeats);
    return 0;
}
