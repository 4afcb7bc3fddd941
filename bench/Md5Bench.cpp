// The file digest of 256 MiB against OpenSSL's MD5 over the same file, read in the same pieces.
#include "core/cMD5.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <openssl/evp.h>
#include <random>
#include <vector>

namespace {

double seconds(const std::chrono::steady_clock::duration &d) {
    return std::chrono::duration<double>(d).count();
}

QString openSslFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::vector<char> buf(1 << 20);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (qint64 n; (n = f.read(buf.data(), qint64(buf.size()))) > 0;)
        EVP_DigestUpdate(ctx, buf.data(), size_t(n));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(len)).toHex());
}

template <typename F> double best(F &&run) {
    double b = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        b = std::min(b, seconds(std::chrono::steady_clock::now() - t0));
    }
    return b;
}

struct NoProgress : DigestProgress {
    int calls = 0;
    void DisplayTempFileState(int, int) override { ++calls; }
};

} // namespace

int main() {
    constexpr qint64 size = qint64(256) << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath("export.bin");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        std::mt19937 rng(1);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (auto &c : chunk)
            c = char(rng());
        for (qint64 done = 0; done < size; done += chunk.size())
            f.write(chunk);
    }
    NoProgress progress;
    int pumped = 0;
    const double ours = best([&] {
        cMD5 md5;
        md5.SetResponseEndPoint(&progress);
        md5.SetEventPump([&] { ++pumped; });
        md5.DigestFileToHexStr(path);
    });
    const double reference = best([&] { openSslFile(path); });
    const double mib = double(size) / (1 << 20);
    const double ratio = reference / ours;
    std::printf("bench_md5: 256 MiB file digest\n");
    std::printf("  cMD5     %8.1f MiB/s (%d progress steps in 5 runs)\n", mib / ours, progress.calls);
    std::printf("  OpenSSL  %8.1f MiB/s\n", mib / reference);
    std::printf("  ratio    %8.2f (goal >= 0.80): %s\n", ratio, ratio >= 0.8 ? "met" : "NOT met");
    return ratio >= 0.8 ? 0 : 1;
}
