# DIR/results-small.png from the small calls that report.py wrote:
#   gnuplot -e "data='FILE'; hosts='lua5.1 luajit'; dir='bench'" plot-small.gp
# One block per operation. Columns: size, Python's seconds, then for each host of hosts the
# module's seconds, zlib's floor, module ÷ Python and module ÷ floor.
set terminal pngcairo size 1500,900 font "sans,10"
set output dir."/results-small.png"
set multiplot layout 2,3 title "Small calls, one fresh process each: CPU time per call, log scales. " \
  ."Top: module (solid), zlib alone with warm streams (dashed), Python (black). " \
  ."Bottom: module ÷ Python (solid), ÷ zlib alone (dashed); dotted at 1 and 1.5"
set logscale x 2
set xtics ("17 B" 17, "256 B" 256, "4 KiB" 4096, "64 KiB" 65536)
set xrange [12:90000]
set logscale y
set grid ytics
set key top left font ",8" samplen 3
ops = "compress uncompress gzuncompress"
colors = "#1f77b4 #ff7f0e #2ca02c #9467bd"
col(h, k) = column(2 + 4 * (h - 1) + k)
set ylabel "µs per call"
set yrange [*:*]
set format y "%g"
do for [i = 0:2] {
  set title word(ops, i + 1)
  plot for [h = 1:words(hosts)] data index i using 1:(col(h, 1) * 1e6) \
         with linespoints lw 2 pt 7 lc rgb word(colors, h) title word(hosts, h)." module", \
       for [h = 1:words(hosts)] data index i using 1:(col(h, 2) * 1e6) \
         with linespoints lw 1 pt 6 dt 2 lc rgb word(colors, h) title word(hosts, h)." floor", \
       data index i using 1:($2 * 1e6) with linespoints lw 2 pt 5 lc rgb "black" title "Python"
}
set ylabel "module ÷ Python, module ÷ floor"
set yrange [0.3:*]
set ytics ("0.5" 0.5, "1" 1, "1.5" 1.5, "2" 2, "3" 3, "5" 5, "10" 10, "20" 20, "30" 30, \
           "50" 50, "100" 100)
do for [i = 0:2] {
  set title word(ops, i + 1)." ratios"
  plot for [h = 1:words(hosts)] data index i using 1:(col(h, 3)) \
         with linespoints lw 2 pt 7 lc rgb word(colors, h) title word(hosts, h)." ÷ Python", \
       for [h = 1:words(hosts)] data index i using 1:(col(h, 4)) \
         with linespoints lw 1 pt 6 dt 2 lc rgb word(colors, h) title word(hosts, h)." ÷ floor", \
       1 with lines dt 3 lc rgb "black" notitle, \
       1.5 with lines dt 3 lc rgb "gray" notitle
}
unset multiplot
