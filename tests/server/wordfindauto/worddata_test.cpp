// The word data of the server: where a line ends, a file that cannot be read or is too large,
// and a list read ahead of its load.

#include "servertest/support.h"

#include "automation/exceptions.h"
#include "wordfindauto/worddata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace servertest;

// CR, LF and CR LF each end a line, and a final line end adds no empty line. LF then CR counts as
// two ends, leaving an empty line between. A line end first makes an empty first line, and a zero
// byte ends the text, so DO is the last word.
TEST(VellacorWordData, LinesEndAtEveryLineEndAndAZeroByte) {
    RecordingLog log;
    Server server;
    const ComPtr<IQuillbox> box = server.create();
    const struct {
        const char* name;
        std::string bytes;
        Words found;
        Words missing;
    } cases[] = {
        {"CR LF", "CAT\r\nDOG\r\n", {"CAT", "DOG"}, {""}},
        {"LF", "CAT\nDOG", {"CAT", "DOG"}, {""}},
        {"CR", "CAT\rDOG\r", {"CAT", "DOG"}, {""}},
        {"LF then CR", "CAT\n\rDOG", {"CAT", "DOG", ""}, {}},
        {"two line ends", "CAT\r\n\r\nDOG", {"CAT", "DOG", ""}, {}},
        {"a line end first", "\nCAT", {"CAT", ""}, {"DOG"}},
        {"a zero byte", std::string("CAT\r\nDO\0G\r\nEEL\r\n", 16), {"CAT", "DO"}, {"DOG", "EEL"}},
        {"blank lines only", "\r\n\r\n", {""}, {"CAT"}},
        {"empty", "", {}, {"", "CAT"}},
    };
    for (const auto& c : cases) {
        LoadedList list(c.bytes);
        ASSERT_EQ(list.failure(), "") << c.name;
        // Each word is asked through IsValidWord and must come back as the expected boolean.
        const auto check = [&](const Words& words, bool expected) {
            for (const std::string& word : words) {
                Variant value;
                ASSERT_EQ(box->IsValidWord(BStr::fromUtf8(word), &value), S_OK);
                EXPECT_EQ(value, Variant(expected)) << c.name << ": " << word;
            }
        };
        check(c.found, true);
        check(c.missing, false);
    }
}

TEST(VellacorWordData, AFileThatCannotBeReadLeavesTheListEmpty) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/twx.txt";
    // A folder under the list's name, so the load finds the path but cannot read it as a file.
    ASSERT_TRUE(QDir().mkdir(folder));
    // Freed first, so the load starts from no word data.
    vellacor::FreeWordData();
    try {
        vellacor::LoadWordData(folder);
        ADD_FAILURE() << "a folder loaded";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.message(), "Cannot open file " + folder.toStdString());
    }
    // The failed load still leaves a list, only an empty one.
    ASSERT_TRUE(vellacor::WordList());
    EXPECT_EQ(vellacor::WordText(), "");
    // The list is looked for beside the executable, with spaces in the path kept.
    EXPECT_EQ(vellacor::WordListPath("/opt/Vellacor Server/bin/vellacor"),
              "/opt/Vellacor Server/bin/twx.txt");
    vellacor::FreeWordData();
}

TEST(VellacorWordData, AFileTooLargeToHoldIsRefusedWithItsOwnError) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator ends the process instead of failing the allocation";
#endif
#endif
    QTemporaryDir dir;
    const QString path = dir.path() + "/twx.txt";
    // Sparse: far more than this machine can hold, at the cost of no disk block.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 1 shifted left 43 times is 8 TiB.
    const bool sized = ::ftruncate(fd, off_t(1) << 43) == 0;
    ::close(fd);
    if (!sized)
        GTEST_SKIP() << "this file system takes no 8 TiB file";
    // The same error comes back with and without a prefetch of that path.
    for (const bool prefetch : {false, true}) {
        vellacor::FreeWordData();
        if (prefetch)
            vellacor::PrefetchWordData(path);
        try {
            vellacor::LoadWordData(path);
            ADD_FAILURE() << "an 8 TiB file loaded";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.message(), "Word list too large: " + path.toStdString()) << prefetch;
        }
        ASSERT_TRUE(vellacor::WordList());
        EXPECT_EQ(vellacor::WordText(), "");
    }
    vellacor::FreeWordData();
}

TEST(VellacorWordData, APrefetchedListIsTheListThatLoads) {
    QTemporaryDir dir;
    const QString first = dir.path() + "/one.txt", second = dir.path() + "/two.txt";
    for (const auto& [path, bytes] : {std::pair{first, "CAT\r\n"}, std::pair{second, "DOG\n"}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const auto loadedAfter = [](const QString& prefetched, const QString& loaded) {
        vellacor::FreeWordData();
        vellacor::PrefetchWordData(prefetched);
        AnsiString failure;
        try {
            vellacor::LoadWordData(loaded);
        } catch (const EFOpenError& e) {
            failure = e.message();
        }
        return failure.empty() ? vellacor::WordText() : failure;
    };
    // Prefetching the path that is then loaded gives the same text.
    EXPECT_EQ(loadedAfter(first, first), "CAT\r\n");
    // LF line ends come back as CR LF, because WordText joins the lines with CR LF.
    EXPECT_EQ(loadedAfter(first, second), "DOG\r\n") << "another path is read itself";
    const QString missing = dir.path() + "/none.txt";
    // A missing prefetched file fails the load and leaves an empty list.
    EXPECT_EQ(loadedAfter(missing, missing), "Cannot open file " + missing.toStdString());
    EXPECT_EQ(vellacor::WordList()->lineCount(), 0u);
    vellacor::FreeWordData();
}
