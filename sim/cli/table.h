// Plain text tables for korvel-sim show: left-aligned columns as wide as their widest cell.
#ifndef KORVEL_SIM_CLI_TABLE_H
#define KORVEL_SIM_CLI_TABLE_H

#include <cstdio>
#include <string>
#include <vector>

namespace ksim {

// The first row is the header. The constructor puts it there, so rows_[0] exists for print, which
// takes the number of columns from it.
class Table {
  public:
    explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    bool empty() const { return rows_.size() == 1; }

    // Measures all rows first, then prints. Cells beyond the header's columns are ignored, and
    // short rows are allowed.
    void print(std::FILE *out) const {
        std::vector<size_t> width(rows_[0].size(), 0);
        for (const auto &row : rows_) {
            for (size_t i = 0; i < row.size() && i < width.size(); ++i) {
                width[i] = row[i].size() > width[i] ? row[i].size() : width[i];
            }
        }
        for (const auto &row : rows_) {
            std::string line = " ";
            for (size_t i = 0; i < row.size() && i < width.size(); ++i) {
                line += " " + row[i];
                if (i + 1 < row.size()) {
                    // One blank here and one before the next cell leave two between columns. The
                    // last cell gets no padding.
                    line += std::string(width[i] - row[i].size() + 1, ' ');
                }
            }
            std::fprintf(out, "%s\n", line.c_str());
        }
    }

  private:
    std::vector<std::vector<std::string>> rows_;
};

} // namespace ksim

#endif
