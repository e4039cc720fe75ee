function render_patch_areas(png_file, dot_thresh, max_dist)
%RENDER_PATCH_AREAS  Picture of the Stanford bunny coloured by patch area.
%   RENDER_PATCH_AREAS(PNG_FILE) runs floodsum on the bunny kept beside
%   this script with the gates of FLOODSUM_DEMO (normals within 30 degrees,
%   5% of the mesh's size) and writes the mesh, each vertex coloured by its
%   patch area, to PNG_FILE (default: docs/patch_areas.png of the
%   repository). RENDER_PATCH_AREAS(PNG_FILE, DOT_THRESH, MAX_DIST) uses
%   other gates. The figure is drawn off-screen; in Octave without a
%   display it needs gnuplot (apt-get install gnuplot).
  here = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(png_file)
    png_file = fullfile(fileparts(fileparts(here)), 'docs', 'patch_areas.png');
  end
  [vertices, triangles] = floodsum_read_mesh(fullfile(here, 'bunny.off'));
  [normals, areas] = floodsum_vertex_normals_and_areas(vertices, triangles);
  if nargin < 2 || isempty(dot_thresh)
    dot_thresh = cosd(30);
  end
  if nargin < 3 || isempty(max_dist)
    max_dist = 0.05 * norm(max(vertices, [], 2) - min(vertices, [], 2));
  end
  patch_areas = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist);

  if exist('OCTAVE_VERSION', 'builtin') && isempty(getenv('DISPLAY'))
    warning('off', 'Octave:gnuplot-graphics');
    graphics_toolkit('gnuplot');
  end
  figure_handle = figure('visible', 'off', 'position', [0, 0, 800, 640]);
  patch('Faces', double(triangles'), 'Vertices', vertices', 'FaceVertexCData', patch_areas(:), ...
        'FaceColor', 'interp', 'EdgeColor', 'none');
  axis equal off;
  view(0, 90);                        % the scan's y axis points up
  bar = colorbar();
  ylabel(bar, 'patch area');
  title(sprintf('floodsum on the Stanford bunny: normals within %.3g degrees, max_dist %.3g', ...
                acosd(dot_thresh), max_dist), 'interpreter', 'none');
  print(figure_handle, '-dpng', '-r100', png_file);
  close(figure_handle);
  fprintf('wrote %s\n', png_file);
end
