// Asks Vellacor on another machine for the words of a rack through the client binding, as
// Quarnel does:
//   twohosts_query MACHINE RACK
// prints one line: "<hr as 0x%08X> <milliseconds> <word>...". Exit code 0 when it printed.

#include "Vellacor_TLB.h"

#include "automation/com.h"
#include "automation/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: twohosts_query MACHINE RACK\n");
        return 2;
    }
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    QElapsedTimer clock;
    clock.start();
    HRESULT hr = S_OK;
    std::string words;
    try {
        const ComPtr<IQuillbox> server = CoQuillbox::CreateRemote(std::string("\\\\") + argv[1]);
        Variant list(SafeArray::vector(VT_BSTR, 0, 0));
        hr = server->GetWordRack(BStr::fromAnsi(argv[2]), &list, 0);
        if (SUCCEEDED(hr))
            for (std::int32_t i = 1; i <= list.arrayHighBound(1); ++i)
                words += ' ' + list.arrayGet({i}).toAnsi();
    } catch (const EOleSysError& e) {
        hr = e.errorCode();
    }
    std::printf("0x%08X %lld%s\n", static_cast<unsigned>(hr),
                static_cast<long long>(clock.elapsed()), words.c_str());
    std::fflush(stdout);
    CoUninitialize();
    return 0;
}
