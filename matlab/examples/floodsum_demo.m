function patch_areas = floodsum_demo(file, dot_thresh, max_dist)
%FLOODSUM_DEMO  floodsum on a scanned mesh, with a short summary.
%   FLOODSUM_DEMO reads the Stanford bunny kept beside this script (a 3D
%   scan, 1839 vertices), computes vertex normals and areas, and runs
%   floodsum with normals within 30 degrees and a distance of 5% of the
%   mesh's size. FLOODSUM_DEMO(FILE, DOT_THRESH, MAX_DIST) runs it on
%   another PLY, OFF, OBJ or STL file (read by FLOODSUM_READ_MESH) or with
%   other gates. Returns the 1 x N patch areas.
  here = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(file)
    file = fullfile(here, 'bunny.off');
  end
  [vertices, triangles] = floodsum_read_mesh(file);
  [normals, areas] = floodsum_vertex_normals_and_areas(vertices, triangles);
  extent = max(vertices, [], 2) - min(vertices, [], 2);
  if nargin < 2 || isempty(dot_thresh)
    dot_thresh = cosd(30);
  end
  if nargin < 3 || isempty(max_dist)
    max_dist = 0.05 * norm(extent);
  end
  n = size(vertices, 2);
  fprintf('%s: %d vertices, %d triangles, surface area %.4g\n', file, n, ...
          size(triangles, 2), sum(areas));
  fprintf('gates: normals within %.3g degrees (dot_thresh %.4g), max_dist %.4g\n', ...
          acosd(dot_thresh), dot_thresh, max_dist);

  tic;
  patch_areas = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist);
  seconds = toc;

  share = patch_areas / sum(areas);
  [largest, at_largest] = max(patch_areas);
  [smallest, at_smallest] = min(patch_areas);
  fprintf('done in %.3f s (maxNumCompThreads %d)\n', seconds, maxNumCompThreads());
  fprintf('patch area: min %.4g, median %.4g, mean %.4g, max %.4g\n', smallest, ...
          median(patch_areas), mean(patch_areas), largest);
  fprintf('largest patch:  vertex %d at (%.3g, %.3g, %.3g), area %.4g (%.1f%% of the surface)\n', ...
          at_largest, vertices(:, at_largest), largest, 100 * share(at_largest));
  fprintf('smallest patch: vertex %d at (%.3g, %.3g, %.3g), area %.4g (its own area %.4g)\n', ...
          at_smallest, vertices(:, at_smallest), smallest, areas(at_smallest));
  edges = linspace(smallest, largest, 11);
  counts = histc(patch_areas, edges);
  counts(end - 1) = counts(end - 1) + counts(end);
  fprintf('distribution:\n');
  for k = 1:10
    fprintf('  %8.4g - %8.4g  %5d %s\n', edges(k), edges(k + 1), counts(k), ...
            repmat('#', 1, round(40 * counts(k) / max(counts))));
  end
end
