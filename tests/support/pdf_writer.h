// Small PDF documents for tests: each page a media box and a content
// stream of PDF drawing operators, e.g. "0 g\n10 10 120 50 re f\n" for a
// black rectangle. Enough for CUPS to turn into raster through cups-filters.
#ifndef CLX_TESTS_SUPPORT_PDF_WRITER_H
#define CLX_TESTS_SUPPORT_PDF_WRITER_H

#include <cstdio>
#include <string>
#include <vector>

namespace clx_test {

struct PdfPage {
    unsigned widthPts;
    unsigned heightPts;
    std::string content;
};

inline std::string MakePdf(const std::vector<PdfPage>& pages)
{
    // Objects: 1 catalog, 2 page tree, then a page and its content per page.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) {
        const size_t page = 3 + 2 * i;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                          std::to_string(pages[i].widthPts) + " " +
                          std::to_string(pages[i].heightPts) + "] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << >> >>");
        objects.push_back("<< /Length " + std::to_string(pages[i].content.size()) +
                          " >>\nstream\n" + pages[i].content + "endstream");
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";

    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace clx_test

#endif // CLX_TESTS_SUPPORT_PDF_WRITER_H
