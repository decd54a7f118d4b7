# bench/results.png from the ratios that report.py wrote: gnuplot -e "data='FILE'" plot.gp
set terminal pngcairo size 1200,800 font "sans,10"
set output "bench/results.png"
set multiplot layout 2,2 title "qvravelin ÷ ideal binding (CPU time; 1.00 is the floor, dashed the targets)"
set logscale x 2
set xtics ("1 KiB" 1024, "64 KiB" 65536, "1 MiB" 1048576, "16 MiB" 16777216, "64 MiB" 67108864)
set xrange [700:100000000]
set yrange [0.9:*]
set ylabel "module ÷ ideal"
set grid ytics
set key top right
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
