# DIR/results.png from the ratios that report.py wrote:
#   gnuplot -e "data='FILE'; hosts='lua5.1 luajit'; dir='bench'" plot.gp
# Columns: size, then module ÷ ideal for each host of hosts and each operation.
set terminal pngcairo size 1200,800 font "sans,10"
set output dir."/results.png"
set multiplot layout 2,2 title "qvravelin ÷ ideal binding (CPU time, log scale; dotted: 1.03 and 1.3)"
set logscale x 2
set xtics ("1 KiB" 1024, "4 KiB" 4096, "64 KiB" 65536, "1 MiB" 1048576, "16 MiB" 16777216, "64 MiB" 67108864)
set xrange [700:100000000]
set logscale y
set ytics ("0.03" 0.03, "0.1" 0.1, "0.3" 0.3, "0.5" 0.5, "0.75" 0.75, "1" 1, "1.3" 1.3, "2" 2, "3" 3, "5" 5, "10" 10, \
           "20" 20, "30" 30)
# One scale for all four panels, from the smallest ratio to the largest: uncompress through
# the decoder falls far below zlib's ideal where its input is random bytes or zeros.
top = 5
bottom = 0.3
# A function left out of the run (BENCH_OPERATIONS) has a column of NaN, which stats skips.
do for [k = 2:1 + 3 * words(hosts)] {
  undefine STATS_*
  stats data using k nooutput
  if (exists("STATS_max")) {
    if (STATS_max > top) { top = STATS_max }
    if (STATS_min < bottom) { bottom = STATS_min }
  }
}
set yrange [bottom / 1.1:top * 1.1]
set ylabel "module ÷ ideal"
set grid ytics
set key top right font ",8" samplen 2
names = "text binary random zeros"
ops = "compress uncompress gzuncompress"
colors = "#1f77b4 #ff7f0e #2ca02c"
points = "7 5 9 11"
do for [i = 0:3] {
  set title word(names, i + 1)
  plot for [h = 1:words(hosts)] for [o = 1:3] data index i using 1:(column(1 + 3 * (h - 1) + o)) \
         with linespoints lw 2 pt int(word(points, h)) dt h lc rgb word(colors, o) \
         title word(hosts, h)." ".word(ops, o), \
       1.03 with lines dt 3 lc rgb "black" notitle, \
       1.3 with lines dt 3 lc rgb "gray" notitle
}
unset multiplot
