// The pages that a start does not draw, in one module that the start loads after its first frame
// (frame/routes.tsx).
export {BatchPage} from './batch/BatchPage';
export {EvaluationPage} from './evaluation/EvaluationPage';
export {FavoritesPage} from './favorites/FavoritesPage';
export {SettingsPage} from './settings/SettingsPage';
