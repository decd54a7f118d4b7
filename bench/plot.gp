# bench/results.png from the ratios that report.py wrote: gnuplot -e "data='FILE'" plot.gp
set terminal pngcairo size 1200,800 font "sans,10"
set output "bench/results.png"
set multiplot layout 2,2 title "qvravelin ÷ ideal binding (CPU time, log scale; dotted: 1.03 and 1.3)"
set logscale x 2
set xtics ("1 KiB" 1024, "64 KiB" 65536, "1 MiB" 1048576, "16 MiB" 16777216, "64 MiB" 67108864)
set xrange [700:100000000]
set logscale y
set ytics ("0.3" 0.3, "0.5" 0.5, "0.75" 0.75, "1" 1, "1.3" 1.3, "2" 2, "3" 3, "4" 4)
set yrange [0.3:5]
set ylabel "module ÷ ideal"
set grid ytics
set key top right font ",8" samplen 2
names = "text binary random zeros"
do for [i = 0:3] {
  set title word(names, i + 1)
  plot data index i using 1:2 with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "lua5.1 compress", \
       "" index i using 1:3 with linespoints lw 2 pt 7 lc rgb "#ff7f0e" title "lua5.1 uncompress", \
       "" index i using 1:4 with linespoints lw 2 pt 7 lc rgb "#2ca02c" title "lua5.1 gzuncompress", \
       "" index i using 1:5 with linespoints lw 2 pt 5 dt 2 lc rgb "#1f77b4" title "luajit compress", \
       "" index i using 1:6 with linespoints lw 2 pt 5 dt 2 lc rgb "#ff7f0e" title "luajit uncompress", \
       "" index i using 1:7 with linespoints lw 2 pt 5 dt 2 lc rgb "#2ca02c" title "luajit gzuncompress", \
       1.03 with lines dt 3 lc rgb "black" notitle, \
       1.3 with lines dt 3 lc rgb "gray" notitle
}
unset multiplot
